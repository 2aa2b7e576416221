"""The sorting family's findings: where quicksort turns quadratic, how it compares with its peers, and where a
sort's time grows faster than its comparisons."""

from __future__ import annotations

import math
from typing import Any

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, alone, finding, listed, peer_lines
from quorvil_lab.errors import FitError
from quorvil_lab.fitting import paced, power_law
from quorvil_lab.results import Experiment, Finding, Point, Series, model_names

QUADRATIC_WEIGHT = 1.0
"""A strategy that turns quadratic is what a student came to see: the more of them, the more so."""
OUTGROWN_WEIGHT = 0.5
"""A sort whose steps cost more as n grows: work its comparisons do not show."""
COMPARISONS = "comparisons"
LEAST_GAP = 0.1
"""The least excess of a time's slope over its comparisons' that a finding names: over sizes 256 times apart, each
comparison then costs 1.7 times as much at the largest. A smaller one is a cache's or a call's fixed cost."""


def _findings(experiment: Experiment) -> list[Finding]:
    container = str(experiment.params.get("container", experiment.id))
    own = [s for s in experiment.series if s.source == "quorvil"]
    strategies = list(dict.fromkeys(s.label for s in own))
    quadratic: dict[str, list[str]] = {}
    for series in own:
        if alone(series, "x2"):
            quadratic.setdefault(series.group, []).append(series.label)
    lines = []
    if quadratic:
        parts = [
            ("every strategy" if labels == strategies else listed(labels)) + f" on {shape} input"
            for shape, labels in quadratic.items()
        ]
        said = f"Quicksort of {container} turns quadratic (n²) for " + "; ".join(parts) + "."
        share = sum(map(len, quadratic.values())) / max(1, len({(s.label, s.group) for s in own}))
        lines.append(finding(experiment, said, "quadratic", QUADRATIC_WEIGHT * (1 + share) / 2))
    lines += peer_lines(experiment, "random", f"random {container}", "n")
    return lines + time_outgrows_count(experiment)


def _counted(series: Series) -> bool:
    return bool(series.points) and all(p.counts.get(COMPARISONS, 0.0) > 0 for p in series.counted_points)


def _at(point: Point) -> dict[str, float]:
    """A point's comparisons, per element and over n log₂ n."""
    n, made = point.x, point.counts[COMPARISONS]
    return {"n": n, "per_element": made / n, "per_n_log_n": made / (n * math.log2(n))}


def _slopes(series: Series) -> dict[str, float] | None:
    """The slopes of log comparisons and of log time (paced, as the verdicts read a time) against log n over its
    timed sizes, each with the half-width of its 95% interval; None where they cannot be fitted."""
    x = [p.x for p in series.points]
    try:
        count = power_law(x, [p.counts[COMPARISONS] for p in series.points])
        time = power_law(x, [paced(p) for p in series.points])
    except FitError:
        return None
    return {"comparisons": count.slope, "comparisons_ci": count.slope_ci, "time": time.slope, "time_ci": time.slope_ci}


def _analyse(experiment: Experiment) -> dict[str, Any]:
    """Per series whose comparisons were counted: how many sizes, its comparisons at the first and the last, and
    the slopes of its comparisons and its time side by side."""
    return {
        COMPARISONS: [
            {
                "label": series.label,
                "group": series.group,
                "timed": len(series.points),
                "counted": len(series.counted_points),
                "first": _at(series.counted_points[0]),
                "last": _at(series.counted_points[-1]),
                "slopes": _slopes(series),
            }
            for series in experiment.series
            if _counted(series)
        ]
    }


def _outgrows(row: dict[str, Any], series: Series | None) -> float:
    """By how much the series' time slope exceeds that of its comparisons, where it does beyond their noise on
    both of its clocks (its own, whose slope the tables show, and the paced CPU time, which a busy machine does
    not steepen) and by LEAST_GAP at least; 0 where it does not."""
    slopes = row["slopes"]
    if not slopes or series is None or series.verdict is None or series.verdict.basis != COMPARISONS:
        return 0.0
    count, count_ci = slopes["comparisons"], slopes["comparisons_ci"]
    paced_gap, gap = slopes["time"] - count, series.verdict.slope - count
    noise = max(math.hypot(slopes["time_ci"], count_ci), math.hypot(series.verdict.slope_ci, count_ci), LEAST_GAP)
    return gap if min(paced_gap, gap) > noise else 0.0


def time_outgrows_count(experiment: Experiment) -> list[Finding]:
    """One line per contender whose time grows faster than its comparisons beyond their noise, on the input shape
    where it does most: each comparison comes with other work that grows with n (a merge by list.pop(0) moves
    the rest of its list each time)."""
    container = str(experiment.params.get("container", experiment.id))
    found = [(row, experiment.find(row["label"], row["group"])) for row in experiment.analysis.get(COMPARISONS, [])]
    gaps = sorted(((gap, row, series) for row, series in found if (gap := _outgrows(row, series)) > 0),
                  key=lambda entry: -entry[0])  # fmt: skip
    lines = []
    for label in dict.fromkeys(row["label"] for _, row, _ in gaps):
        (_, row, series), *others = [entry for entry in gaps if entry[1]["label"] == label]
        assert series is not None and series.verdict is not None
        also = listed([other["group"] for _, other, _ in others]) if others else ""
        said = (
            f"{label} on {row['group']} {container}: comparisons grow as "
            f"{model_names(series.verdict.models, explained=False)}; its time grows faster (slope "
            f"{series.verdict.slope:.2f} against {row['slopes']['comparisons']:.2f}): each step costs more as n grows"
            f"{f' (so on {also} input too)' if also else ''}."
        )
        lines.append(finding(experiment, said, "time against count", OUTGROWN_WEIGHT))
    return lines


def _inputs(experiment: Experiment, shape: str) -> str:
    return f"{shape} {experiment.params.get('container', experiment.id)}"


ANALYSIS = FamilyAnalysis((KindAnalysis("sorting", analyse=_analyse, findings=_findings, where=_inputs),))
