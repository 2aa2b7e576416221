"""The analysis of a run, done once and stored in results.json: verdicts, what each kind of experiment draws
from its series, and the findings that head the report. Every view reads them from there."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from quorvil_lab.crossovers import crossover_findings, crossovers
from quorvil_lab.fitting import verdict
from quorvil_lab.measure import dropped, duration
from quorvil_lab.results import BENCH, CROSSOVERS, SECONDS, Experiment, Point, Results, Series, experiment_kind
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
        if not experiment.analysis:
            experiment.analysis = _kind(experiment).analyse(experiment)
    if not results.findings:
        results.findings = findings(results)
    return results


def _nothing(_: Experiment) -> dict[str, Any]:
    return {}


def _no_findings(_: Experiment) -> list[str]:
    return []


def _the_group(_: Experiment, group: str) -> str:
    return group


@dataclass(frozen=True)
class KindAnalysis:
    """What the analysis draws from one kind of experiment: `analyse` gives what it stores beyond the verdicts and
    the crossovers (cost lines, ratios: the kind's model reads it back), `findings` the lines it adds to the run's
    findings."""

    kind: str
    analyse: Callable[[Experiment], dict[str, Any]] = _nothing
    findings: Callable[[Experiment], list[str]] = _no_findings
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


def findings(results: Results) -> list[str]:
    found: list[str] = []
    for experiment in results.experiments:
        found += _kind(experiment).findings(experiment) + crossover_findings(experiment)
    return found


def alone(series: Series, key: str) -> bool:
    """Whether the series' verdict is the one class `key`."""
    return series.verdict is not None and series.verdict.models == (key,)


def point_at(series: Series, x: float) -> Point | None:
    return next((p for p in series.points if p.x == x), None)


def relation(ours: Point, theirs: Point) -> str:
    """How `ours` compares with `theirs` in words: 'k× faster than', 'k× slower than', or 'about as fast as'.

    About as fast where the two cannot be told apart: the ratio of the medians, as shown (one decimal), is 1.0,
    or the two points' interquartile ranges overlap, so that the repeats of one fall among those of the other.
    """
    (low, high), (their_low, their_high) = ours.quartiles, theirs.quartiles
    ratio = ours.median / theirs.median
    factor = max(ratio, 1 / ratio)
    if f"{factor:.1f}" == "1.0" or (low <= their_high and their_low <= high):
        return "about as fast as"
    return f"{factor:.1f}× faster than" if ratio < 1 else f"{factor:.1f}× slower than"


def listed(names: list[str]) -> str:
    """'A', 'A and B', 'A, B and C'."""
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} and {names[-1]}"


def peer_lines(experiment: Experiment, group: str, where: str, x_name: str) -> list[str]:
    """How each peer compares with quorvil's fastest contender at the largest size both measured.

    A peer is ranked only if it was never dropped for failing, and was measured at every size up to there that
    the contender it is compared with was: one point beside a series says nothing of how the two grow.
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
        best, label, compared = min(timed, key=lambda entry: (entry[0].median, entry[1]))
        theirs = point_at(peer, x)
        alike = {p.x for p in compared.points if p.x <= x} <= {p.x for p in peer.points}
        if not alike or theirs is None or theirs.median <= 0 or best.median <= 0:
            continue
        lines.append(
            f"On {where} at {x_name} = {number(x)}, {label} ({duration(best.median)}) is {relation(best, theirs)} "
            f"{peer.label} ({duration(theirs.median)})."
        )
    return lines
