"""The analysis of a run, done once and stored in results.json: verdicts, what each kind of experiment draws
from its series, and the findings that head the report. Every view reads them from there."""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass, replace
from itertools import zip_longest
from typing import Any

from quorvil_lab.crossovers import crossover_findings, crossovers
from quorvil_lab.fitting import MIN_POINTS, space_verdict, verdict
from quorvil_lab.growth import TOO_FEW
from quorvil_lab.measure import USER_SOURCE, dropped, duration
from quorvil_lab.results import (
    BENCH,
    CROSSOVERS,
    SECONDS,
    Experiment,
    Finding,
    Point,
    Results,
    Series,
    experiment_kind,
    model_names,
)
from quorvil_lab.stats import ALIKE, ALIKE_WORDS, CANNOT_TELL, log_ratio_interval, ratio_words
from quorvil_lab.text import counted, number


def analyse(results: Results) -> Results:
    """Fills in every verdict, each experiment's analysis and the run's findings."""
    for experiment in results.experiments:
        analyse_experiment(experiment)
    results.findings = findings(results)
    return results


def analyse_experiment(experiment: Experiment) -> Experiment:
    """Fills in the verdict of every timed series and the experiment's analysis."""
    kind = experiment_kind(experiment)
    for series in experiment.series:
        if series.unit == SECONDS:
            series.verdict = verdict(series, kind.judged_counts if kind else None)
        if series.space is not None:
            series.space.verdict = space_verdict(series.space)
    analysis = _kind(experiment)
    experiment.analysis = analysis.analyse(experiment)
    if experiment.kind != BENCH.kind:  # a bench's rows are each one piece of work at one size: nothing to cross
        experiment.analysis[CROSSOVERS] = crossovers(experiment, analysis.where)
    return experiment


def complete(results: Results) -> Results:
    """Verdicts, analysis and findings missing from results (saved before they were stored) are drawn now, as a run
    draws them. Stored ones are kept as they are. A run interrupted before its analysis ended (which the run skips,
    to stop at once) gets the whole of it now."""
    if results.interrupted and not results.findings:
        return analyse(results)
    for experiment in results.experiments:
        kind = experiment_kind(experiment)
        for series in experiment.series:
            if series.verdict is None and series.unit == SECONDS:
                series.verdict = verdict(series, kind.judged_counts if kind else None)
            if series.space is not None and series.space.verdict is None:
                series.space.verdict = space_verdict(series.space)
        if not experiment.analysis:
            experiment.analysis = _kind(experiment).analyse(experiment)
    if not results.findings:
        results.findings = findings(results)
    return results


def _nothing(_: Experiment) -> dict[str, Any]:
    return {}


def _no_findings(_: Experiment) -> Sequence[Finding | str]:
    return []


def _the_group(_: Experiment, group: str) -> str:
    return group


@dataclass(frozen=True)
class KindAnalysis:
    """What the analysis draws from one kind of experiment: `analyse` gives what it stores beyond the verdicts and
    the crossovers (cost lines, ratios: the kind's model reads it back), `findings` the statements it adds to the
    run's findings, each weighed for the headlines (see `choose_headlines`); a plain line is a finding of weight 0
    under its family's heading."""

    kind: str
    analyse: Callable[[Experiment], dict[str, Any]] = _nothing
    findings: Callable[[Experiment], Sequence[Finding | str]] = _no_findings
    where: Callable[[Experiment, str], str] = _the_group
    """The inputs of a group as a sentence names them after 'on': a shape and the container, 'sparse random graphs'."""


@dataclass(frozen=True)
class FamilyAnalysis:
    """A family's analysis, one entry per kind of experiment it measures."""

    kinds: tuple[KindAnalysis, ...]


def _kind(experiment: Experiment) -> KindAnalysis:
    """The analysis of the experiment's kind, by its family; nothing beyond verdicts where it has none."""
    family = experiment.family_record
    found = [kind for kind in family.analysis.kinds if kind.kind == experiment.kind] if family else []
    return found[0] if found else KindAnalysis(experiment.kind)


def busy_warning(results: Results) -> str | None:
    """A warning when other processes wanted more cores than the machine has during the run."""
    cores = results.environment.get("cores") or 1
    loads = [results.environment.get(key) for key in ("load_average", "load_average_end")]
    worst = max((float(load[0]) for load in loads if isinstance(load, list) and load), default=0.0)
    if worst <= cores:
        return None
    return (
        f"The machine was busy: load average up to {worst:.1f} on {counted(cores, 'core')}. Runs longer than a time slice "
        "waited for a core, so their wall-clock times (the algorithms' own clocks) are inflated and slopes "
        "steepened; repeat the run on a quieter machine before trusting a model above n log n."
    )


# Findings: a few lines in plain words, each with its numbers.


def findings(results: Results) -> list[Finding]:
    """Every experiment's findings, the headlines first (see `choose_headlines`)."""
    found: list[Finding] = []
    for experiment in results.experiments:
        found += [one if isinstance(one, Finding) else Finding(one, experiment.family)
                  for one in _kind(experiment).findings(experiment)]  # fmt: skip
        found += [finding(experiment, line, "crossover", CROSSOVER_WEIGHT) for line in crossover_findings(experiment)]
        found += [finding(experiment, line, "memory") for line in space_findings(experiment)]
    return choose_headlines(found)


def finding(experiment: Experiment, text: str, shape: str = "", weight: float = 0.0) -> Finding:
    """A finding about `experiment`, under its family's heading; a `weight` above 0 lets it head the report."""
    return Finding(text, experiment.family, shape, weight)


HEADLINES = 8
"""The most findings that head a report: what a reader takes in before scrolling."""
SHAPE_HEADLINES = 2
"""The most headlines of one shape: the rest of that shape wait under their family's heading."""
CROSSOVER_WEIGHT = 0.55
"""Where one contender overtakes another is worth a headline, below the largest gaps and a growth that changes."""


def choose_headlines(found: Sequence[Finding]) -> list[Finding]:
    """The findings with at most HEADLINES of them marked as headlines and put first, in rank: the heaviest of
    every shape, heaviest first, then the second heaviest of every shape (SHAPE_HEADLINES of a shape at most),
    so that the statements of one shape (a dozen similar gaps) cannot crowd out the one statement of another. A
    finding of weight 0 is never a headline; the rest keep their order."""
    shapes: dict[str, list[int]] = {}
    for index in sorted(range(len(found)), key=lambda i: -found[i].weight):
        if found[index].weight > 0:
            shapes.setdefault(found[index].shape, []).append(index)
    ranked: list[int] = []
    for rank in zip_longest(*(indices[:SHAPE_HEADLINES] for indices in shapes.values())):
        ranked += sorted((i for i in rank if i is not None), key=lambda i: -found[i].weight)
    chosen = ranked[:HEADLINES]
    rest = [one for index, one in enumerate(found) if index not in chosen]
    return [replace(found[index], headline=True) for index in chosen] + [replace(one, headline=False) for one in rest]


NOT_MEASURED = "not measured"


def space_words(series: Series) -> str:
    """How the memory of the series' calls grows, in words: 'grows as n·W', 'no heap memory that grows with n',
    'not measured', or the classes a range cannot separate."""
    space = series.space
    if space is None or not space.measured:
        return NOT_MEASURED
    if space.verdict is None and len(space.measured) >= MIN_POINTS:
        return "no verdict: its sizes cannot be fitted"
    if space.verdict is None or not space.verdict.models:
        return TOO_FEW
    if space.verdict.models == ("1",):
        return f"no heap memory that grows with {series.x_name}"
    return f"grows as {model_names(space.verdict.models, series.x_name, explained=False)}"


def per_unit(series: list[Series]) -> str:
    """The bytes each unit of size costs at each series' largest size measured: '32 bytes per n', '1.1 bits per
    n·W', or the range the series span."""
    rates = []
    for one in series:
        assert one.space is not None
        largest = max(one.space.measured, key=lambda p: p.x)
        rates.append((largest.peak_bytes or 0) / largest.x)
    unit, scale = ("bytes", 1.0) if min(rates) >= 1 else ("bits", 8.0)
    low, high = number(min(rates) * scale), number(max(rates) * scale)
    return f"{low if low == high else f'{low} to {high}'} {unit} per {series[0].x_name}"


def space_detail(words: str, series: list[Series]) -> str:
    spaces = [one.space for one in series if one.space is not None]
    if words == NOT_MEASURED:
        reasons = dict.fromkeys(space.note.removeprefix(f"{NOT_MEASURED}: ") for space in spaces)
        return f": {'; '.join(reasons)}" if reasons else ""
    if not all(space.verdict for space in spaces) or words == TOO_FEW:
        return ""
    if words.startswith("no heap memory"):
        most = max(p.peak_bytes or 0 for space in spaces for p in space.measured)
        return ", none at all" if most == 0 else f", at most {counted(most, 'byte')} at any size"
    return f", {per_unit(series)} at the largest size"


def space_findings(experiment: Experiment) -> list[str]:
    """One line on the memory each contender's call adds, where the experiment measured any: contenders that grow
    alike are named together, each with the groups it grows so on where that is not all of them. Series whose memory
    has no verdict (too few sizes, or load factors) are left to the table, and so is an experiment that measured
    the memory of none."""
    spaced = [
        s for s in experiment.series if s.space is not None and s.points and (s.space.verdict or not s.space.measured)
    ]
    if not any(s.space and s.space.verdict for s in spaced):  # what was not measured, the table says alone
        return []
    by_words: dict[str, list[Series]] = {}
    for series in spaced:
        by_words.setdefault(space_words(series), []).append(series)
    groups = {label: {s.group for s in spaced if s.label == label} for label in dict.fromkeys(s.label for s in spaced)}
    parts = []
    for words, members in by_words.items():
        named = []
        for label in dict.fromkeys(s.label for s in members):
            on = [s.group for s in members if s.label == label]
            named.append(label if set(on) == groups[label] else f"{label} (on {listed(on)})")
        parts.append(f"{words} for {listed(named)}{space_detail(words, members)}")
    head = experiment.title.split(":")[0]
    return [f"Memory a call adds, {head}: {'; '.join(parts)}."]


def alone(series: Series, key: str) -> bool:
    """Whether the series' verdict is the one class `key`."""
    return series.verdict is not None and series.verdict.models == (key,)


def point_at(series: Series, x: float) -> Point | None:
    return next((p for p in series.points if p.x == x), None)


def relation(ours: Point, theirs: Point, spread_from: Sequence[Point] = ()) -> str:
    """How the times of `ours` compare with those of `theirs`, in the words of `ratio_words`; the spread between
    repeats is pooled over the points `spread_from` (those of both series), else read off the two points alone.
    CANNOT_TELL where no two repeats show a spread."""
    interval = _interval(ours, theirs, spread_from)
    words = ratio_words(*interval) if interval else CANNOT_TELL
    # The medians a reader sees beside the words must not say otherwise: further apart than "about as fast", or
    # on the other side of 1 than a ranking (the shift of every pair of repeats can differ in sign from theirs).
    shown = ours.median / theirs.median
    if words == ALIKE_WORDS and not 1 / ALIKE <= shown <= ALIKE:
        return CANNOT_TELL
    if words not in (ALIKE_WORDS, CANNOT_TELL) and ("faster" in words) != (shown < 1):
        return CANNOT_TELL
    return words


def _interval(ours: Point, theirs: Point, spread_from: Sequence[Point]) -> tuple[float, float, float] | None:
    return log_ratio_interval(ours.samples, theirs.samples, [p.samples for p in spread_from])


def compared(ours: Point, label: str, theirs: Point, their_label: str, spread_from: Sequence[Point] = ()) -> str:
    """'Prim (28.8 ms) is 1.53× slower than scipy (18.8 ms; ratio 1.53, 95% interval 1.31 to 1.79)', or that
    this size cannot tell them apart."""
    interval = _interval(ours, theirs, spread_from)
    words = relation(ours, theirs, spread_from)
    shown = f"; ratio {interval[0]:.3g}, 95% interval {interval[1]:.3g} to {interval[2]:.3g}" if interval else ""
    if words == CANNOT_TELL:
        return f"{label} ({duration(ours.median)}) against {their_label} ({duration(theirs.median)}{shown}): {words}"
    joined = "as" if words == ALIKE_WORDS else "than"
    return f"{label} ({duration(ours.median)}) is {words} {joined} {their_label} ({duration(theirs.median)}{shown})"


def listed(names: list[str]) -> str:
    """'A', 'A and B', 'A, B and C'."""
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} and {names[-1]}"


GAP_WEIGHT = 0.5
"""The weight of a gap between contenders that its interval tells, growing with the gap towards twice as much;
a contender of the user's weighs as the largest gap."""


def peer_lines(experiment: Experiment, group: str, where: str, x_name: str) -> list[Finding]:
    """How each peer compares with quorvil's fastest contender at the largest size both measured.

    A peer is ranked only if it was never dropped for failing, and was measured at every size up to there that
    the contender it is compared with was: one point beside a series says nothing of how the two grow. A gap
    the ratio's interval tells is weighed by its size, a contender of the user's above every gap; one it cannot
    tell is no headline.
    """
    own = [s for s in experiment.series if s.group == group and s.source == "quorvil" and s.points]
    failed = dropped(experiment)
    peers = [s for s in experiment.series if s.group == group and s.source != "quorvil" and s.points]
    lines = []
    for peer in (peer for peer in peers if peer.label not in failed):
        common = {p.x for p in peer.points} & {p.x for s in own for p in s.points}
        if not common:
            continue
        x = max(common)
        timed = [(point, s.label, s) for s in own if (point := point_at(s, x)) is not None]
        best, label, matched = min(timed, key=lambda entry: (entry[0].median, entry[1]))
        theirs = point_at(peer, x)
        alike = {p.x for p in matched.points if p.x <= x} <= {p.x for p in peer.points}
        if not alike or theirs is None or theirs.median <= 0 or best.median <= 0:
            continue
        spread = [*matched.points, *peer.points]
        said = f"On {where} at {x_name} = {number(x)}, {compared(best, label, theirs, peer.label, spread)}."
        interval = _interval(best, theirs, spread)
        told = interval is not None and relation(best, theirs, spread) not in (CANNOT_TELL, ALIKE_WORDS)
        gap = GAP_WEIGHT * (1 + min(1.0, abs(math.log10(interval[0])))) if told and interval else 0.0
        yours = peer.source == USER_SOURCE
        lines.append(finding(experiment, said, "yours" if yours else "gap", 2 * GAP_WEIGHT if yours else gap))
    return lines
