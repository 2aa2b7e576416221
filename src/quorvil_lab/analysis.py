"""The analysis of a run, done once and stored in results.json: verdicts, what each kind of experiment draws
from its series, and the findings that head the report. Every view reads them from there."""

from __future__ import annotations

import math
import statistics
from collections.abc import Callable
from typing import Any

from quorvil_lab import theory
from quorvil_lab.errors import FitError
from quorvil_lab.fitting import fit_line, fit_points, legacy_verdict, verdict
from quorvil_lab.measure import dropped, duration
from quorvil_lab.results import HASH_SEARCHES, SECONDS, STEP_COUNTERS, Experiment, Point, Results, Series, model_names
from quorvil_lab.text import counted, number

REFERENCE_LOAD = 0.7
"""The load factor at which the hashing table compares measured probes with the textbook's."""


def analyse(results: Results) -> Results:
    """Fills in every verdict, each experiment's analysis and the run's findings."""
    for experiment in results.experiments:
        analyse_experiment(experiment)
    results.findings = findings(results)
    return results


def analyse_experiment(experiment: Experiment) -> Experiment:
    """Fills in the verdict of every timed series and the experiment's analysis."""
    for series in experiment.series:
        if series.unit == SECONDS:
            series.verdict = verdict(series)
    experiment.analysis = ANALYSES.get(experiment.kind, _nothing)(experiment)
    return experiment


def complete(results: Results) -> Results:
    """Results saved before verdicts were stored get them as that version's report fitted them; analysis
    and findings missing from them are drawn now. Stored ones are kept as they are. A run interrupted before
    its analysis ended (which the run skips, to stop at once) gets the whole of it now."""
    if results.interrupted and not results.findings:
        return analyse(results)
    for experiment in results.experiments:
        for series in experiment.series:
            if series.verdict is None and series.unit == SECONDS:
                series.verdict = legacy_verdict(series)
        if not experiment.analysis:
            experiment.analysis = ANALYSES.get(experiment.kind, _nothing)(experiment)
    if not results.findings:
        results.findings = findings(results)
    return results


def _nothing(_: Experiment) -> dict[str, Any]:
    return {}


def _hashing(experiment: Experiment) -> dict[str, Any]:
    """Per table and hash: the cost line a + b·probes, and measured against textbook probes."""
    slots = int(experiment.params["slots"])
    loads = sorted({p.x for s in experiment.series for p in s.points})
    reference = min(loads, key=lambda load: abs(load - REFERENCE_LOAD)) if loads else REFERENCE_LOAD
    pairs: dict[tuple[str, str], list[Series]] = {}
    for series in experiment.series:
        pairs.setdefault((series.params["table"], series.params["hash"]), []).append(series)
    tables: dict[str, Any] = {}
    for (table, _), found in pairs.items():
        entry: dict[str, Any] = {}
        probes, seconds, worst = [], [], 1.0
        for series in sorted(found, key=lambda s: HASH_SEARCHES.index(s.params["search"])):
            search = series.params["search"]
            for point in series.points:
                probes.append(point.counts["probes"])
                seconds.append(statistics.median(point.samples))
                expected = theory.mean_probes(table, search, point.x, slots)
                if point.x <= REFERENCE_LOAD + 1e-9 and expected > 0:
                    worst = max(worst, point.counts["probes"] / expected, expected / max(point.counts["probes"], 1e-9))
                if point.x == reference:
                    entry[search] = {"measured": point.counts["probes"], "textbook": expected}
        entry["worst_ratio"] = worst
        try:
            line = fit_line(probes, seconds)
            entry["cost"] = {"a": line.intercept, "b": line.slope, "b_ci": line.slope_ci}
            if line.dropped:  # fixed at zero, where the free fit went below it
                entry["cost"]["dropped"] = "a" if line.dropped == "intercept" else "b"
        except FitError:
            pass
        tables[found[0].label] = entry
    return {"reference_load": reference, "tables": tables}


def _graph(experiment: Experiment) -> dict[str, Any]:
    """Kruskal's count against c·E·log₂E and the sorting floor; whether Prim's count is exactly 2E."""
    counts: dict[str, Any] = {}
    for series in experiment.series:
        if not series.points or series.params.get("contender") not in STEP_COUNTERS:
            continue
        steps = [(p.x, p.counts["steps"]) for p in series.points]
        if series.params["contender"] == "Prim":
            counts[series.title] = {"exactly_2E": all(s == theory.prim_count(round(e)) for e, s in steps)}
        else:
            floors = [s / theory.kruskal_floor(round(e)) for e, s in steps]
            counts[series.title] = {
                "c": statistics.median(s / (e * math.log2(e)) for e, s in steps),
                "floor_ratio": [min(floors), max(floors)],
            }
    kruskal = [p for s in experiment.series if s.params.get("contender") == "Kruskal" for p in s.points]
    c = statistics.median(p.counts["steps"] / (p.x * math.log2(p.x)) for p in kruskal) if kruskal else None
    return {"steps": counts, "kruskal_c": c}


def _knapsack_time(experiment: Experiment) -> dict[str, Any]:
    """The exact solver's time per table cell (c of c·n·W, over every class) and the greedy solver's growth."""
    analysis: dict[str, Any] = {}
    for x_name, key in (("n·W", "exact"), ("n", "greedy")):
        points = sorted((p for s in experiment.series if s.x_name == x_name and s.source == "quorvil" for p in s.points),
                        key=lambda p: p.x)  # fmt: skip
        try:
            fit = fit_points([p.x for p in points], [statistics.median(p.samples) for p in points], x_name=x_name)
        except FitError:
            continue
        analysis[key] = {"per_cell_seconds": fit.coefficients["x"]} if key == "exact" else {}
        analysis[key] |= {"model": fit.model.key, "slope": fit.slope, "slope_ci": fit.slope_ci,
                          "coefficients": fit.coefficients}  # fmt: skip
    return analysis


def _knapsack_quality(experiment: Experiment) -> dict[str, Any]:
    classes = {}
    for series in experiment.series:
        greedy = [p.counts["greedy"] / p.counts["optimum"] for p in series.points]
        improved = [p.counts["improved"] / p.counts["optimum"] for p in series.points]
        if greedy:
            classes[series.group] = {
                "instances": len(greedy),
                "median": statistics.median(greedy),
                "worst": min(greedy),
                "improved_worst": min(improved),
            }
    return {"classes": classes}


ANALYSES: dict[str, Callable[[Experiment], dict[str, Any]]] = {
    "hashing": _hashing,
    "graph": _graph,
    "knapsack-time": _knapsack_time,
    "knapsack-quality": _knapsack_quality,
}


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
        if experiment.kind in FINDINGS:
            found += FINDINGS[experiment.kind](experiment)
    return found


def _alone(series: Series, key: str) -> bool:
    return series.verdict is not None and series.verdict.models == (key,)


def _point(series: Series, x: float) -> Point | None:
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


def _sorting(experiment: Experiment) -> list[str]:
    container = str(experiment.params.get("container", experiment.id))
    own = [s for s in experiment.series if s.source == "quorvil"]
    strategies = list(dict.fromkeys(s.label for s in own))
    quadratic: dict[str, list[str]] = {}
    for series in own:
        if _alone(series, "x2"):
            quadratic.setdefault(series.group, []).append(series.label)
    lines = []
    if quadratic:
        parts = [
            ("every strategy" if labels == strategies else _listed(labels)) + f" on {shape} input"
            for shape, labels in quadratic.items()
        ]
        lines.append(f"Quicksort of {container} turns quadratic (n²) for " + "; ".join(parts) + ".")
    lines += _peer_lines(experiment, "random", f"random {container}", "n")
    return lines


def _listed(names: list[str]) -> str:
    """'A', 'A and B', 'A, B and C'."""
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} and {names[-1]}"


def _peer_lines(experiment: Experiment, group: str, where: str, x_name: str) -> list[str]:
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
        timed = [(point, s.label, s) for s in own if (point := _point(s, x)) is not None]
        best, label, compared = min(timed, key=lambda entry: (entry[0].median, entry[1]))
        theirs = _point(peer, x)
        alike = {p.x for p in compared.points if p.x <= x} <= {p.x for p in peer.points}
        if not alike or theirs is None or theirs.median <= 0 or best.median <= 0:
            continue
        lines.append(
            f"On {where} at {x_name} = {number(x)}, {label} ({duration(best.median)}) is {relation(best, theirs)} "
            f"{peer.label} ({duration(theirs.median)})."
        )
    return lines


def _graph_findings(experiment: Experiment) -> list[str]:
    groups = list(dict.fromkeys(s.group for s in experiment.series))
    return _peer_lines(experiment, groups[0], f"{groups[0]} graphs", "E") if groups else []


def _knapsack_time_findings(experiment: Experiment) -> list[str]:
    groups = list(dict.fromkeys(s.group for s in experiment.series if s.x_name == "n·W"))
    lines = []
    for group in groups[:1]:
        lines += _peer_lines(experiment, group, f"{group} instances", "n·W")
    by_verdict: dict[tuple[str, ...], list[str]] = {}
    for series in experiment.series:
        if series.params.get("contender") == "greedy" and series.verdict:
            by_verdict.setdefault(series.verdict.models, []).append(series.group)
    if by_verdict:
        parts = [
            f"{model_names(models, 'n', explained=False)} on {_listed(groups)} instances"
            for models, groups in by_verdict.items()
        ]
        unsure = (
            " (where two classes are named, this range cannot separate them)"
            if any(len(m) > 1 for m in by_verdict)
            else ""
        )
        lines.append(
            f"The greedy knapsack, which sorts the items by value per weight, grows as {'; '.join(parts)}{unsure}."
        )
    return lines


def _quality_findings(experiment: Experiment) -> list[str]:
    classes = experiment.analysis.get("classes", {})
    if not classes:
        return []
    worst_class = min(classes, key=lambda c: classes[c]["worst"])
    worst = classes[worst_class]
    improved = min(c["improved_worst"] for c in classes.values())
    return [
        f"The greedy knapsack fell to {100 * worst['worst']:.1f}% of the optimum at worst ({worst_class} instances); "
        f"the improved greedy (the better of the greedy fill and the best single item) never below {100 * improved:.1f}%."
    ]


def _hashing_findings(experiment: Experiment) -> list[str]:
    analysis = experiment.analysis
    load = analysis.get("reference_load")
    lines = []
    for label, entry in analysis.get("tables", {}).items():
        hit = entry.get("successful")
        if hit and hit["measured"] > 2 * hit["textbook"]:
            lines.append(
                f"{label}: {hit['measured']:.1f} probes per successful search at α = {load:.2f}, where a uniform "
                f"hash needs {hit['textbook']:.2f}: this hash clusters its keys."
            )
    return lines


FINDINGS: dict[str, Callable[[Experiment], list[str]]] = {
    "sorting": _sorting,
    "graph": _graph_findings,
    "knapsack-time": _knapsack_time_findings,
    "knapsack-quality": _quality_findings,
    "hashing": _hashing_findings,
}
