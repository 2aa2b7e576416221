"""The knapsack family's analysis: the solvers' growth over every class, and how far the greedy fill falls short."""

from __future__ import annotations

import statistics
from dataclasses import replace
from typing import Any

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, finding, listed, peer_lines
from quorvil_lab.families.knapsack.model import exact_bound_bytes
from quorvil_lab.fitting import series_power_law
from quorvil_lab.results import Experiment, Finding, Series
from quorvil_lab.text import number

IMPROVED_GREEDY_GUARANTEE = 0.5
"""The better of the greedy fill and the most valuable single item that fits reaches half the optimum."""
QUALITY_WEIGHT = 0.8
"""How far a greedy answer falls short of the optimum is what a student underlines of it."""


def every_class(experiment: Experiment, x_name: str) -> Series | None:
    """quorvil's series against `x_name` (one solver) as one series over every class of instance, in growing size."""
    drawn = [s for s in experiment.series if s.x_name == x_name and s.source == "quorvil"]
    if not drawn:
        return None
    points = sorted((p for s in drawn for p in s.points), key=lambda p: p.x)
    return replace(drawn[0], group="all classes", points=points, verdict=None, cut=None)


def _time(experiment: Experiment) -> dict[str, Any]:
    """Each solver's power law over every class, the line its plot draws; the exact solver's time per table cell
    (c of c·n·W) too. No class of growth: the series' own verdicts name it, and a fit over the classes pooled would
    tell classes apart that no class's series can."""
    analysis: dict[str, Any] = {}
    for x_name, key in (("n·W", "exact"), ("n", "greedy")):
        pooled = every_class(experiment, x_name)
        line = series_power_law(pooled) if pooled else None
        if pooled is None or line is None:
            continue
        analysis[key] = {"slope": line.slope, "slope_ci": line.slope_ci, "intercept": line.intercept}
        if key == "exact":
            analysis[key]["per_cell_seconds"] = statistics.median(p.median / p.x for p in pooled.points)
    return analysis


def verdicts_by_class(experiment: Experiment, x_name: str) -> dict[str, list[str]]:
    """The verdicts of quorvil's series against `x_name` in words, each with the classes of instance it was
    reached on."""
    found: dict[str, list[str]] = {}
    for series in experiment.series:
        if series.x_name == x_name and series.source == "quorvil" and series.verdict:
            found.setdefault(series.verdict.growth(x_name), []).append(series.group)
    return found


def growth_by_class(experiment: Experiment, x_name: str) -> str:
    """The verdicts of quorvil's series against `x_name`: once where every class of instance shares it, else each
    with its classes ('n on a and b; n or n log n on c')."""
    found = verdicts_by_class(experiment, x_name)
    if len(found) == 1:
        return next(iter(found))
    return "; ".join(f"{words} on {listed(groups)}" for words, groups in found.items())


def _quality(experiment: Experiment) -> dict[str, Any]:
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


def _time_findings(experiment: Experiment) -> list[Finding]:
    groups = list(dict.fromkeys(s.group for s in experiment.series if s.x_name == "n·W"))
    lines = []
    for group in groups[:1]:
        lines += peer_lines(experiment, group, f"{group} instances", "n·W")
    by_verdict = verdicts_by_class(experiment, "n")
    if by_verdict:
        parts = [f"{words} on {listed(groups)} instances" for words, groups in by_verdict.items()]
        unsure = (
            " (where two classes are named, this range cannot separate them)"
            if any(" or " in words for words in by_verdict)
            else ""
        )
        said = f"The greedy knapsack, which sorts the items by value per weight, grows as {'; '.join(parts)}{unsure}."
        lines.append(finding(experiment, said, "growth"))
    return lines


def _bound_findings(experiment: Experiment) -> list[Finding]:
    """Whether the exact solver's peak memory stayed within its bound at every size its memory was counted at."""
    shares = []
    for series in experiment.series:
        if series.x_name != "n·W" or series.source != "quorvil" or series.space is None:
            continue
        for point, space in zip(series.points, series.space.points):
            if space.peak_bytes is not None and "W" in point.params and "n" in point.params:
                bound = exact_bound_bytes(int(point.params["n"]), int(point.params["W"]))
                shares.append((space.peak_bytes / bound, point))
    if not shares:
        return []
    share, point = max(shares, key=lambda entry: entry[0])
    where = f"n = {number(float(point.params['n']))}, W = {number(float(point.params['W']))}"
    if share > 1:
        return [finding(experiment, f"The exact knapsack's peak memory exceeds its bound of 16 × (W + 1) + "
                        f"n × (W + 1) / 8 bytes: {100 * share:.0f}% of it at {where}.")]  # fmt: skip
    return [
        finding(
            experiment,
            f"The exact knapsack's peak memory stays within its bound of 16 × (W + 1) + n × (W + 1) / 8 bytes at "
            f"every size measured: {100 * share:.0f}% of it at most ({where}).",
        )
    ]


def _quality_findings(experiment: Experiment) -> list[Finding]:
    classes = experiment.analysis.get("classes", {})
    if not classes:
        return []
    worst_class = min(classes, key=lambda c: classes[c]["worst"])
    worst = classes[worst_class]
    improved = min(c["improved_worst"] for c in classes.values())
    said = (
        f"The greedy knapsack fell to {100 * worst['worst']:.1f}% of the optimum at worst ({worst_class} instances); "
        f"the improved greedy (the better of the greedy fill and the best single item) never below {100 * improved:.1f}%."
    )
    return [finding(experiment, said, "quality", QUALITY_WEIGHT)]


def _instances(_: Experiment, instance_class: str) -> str:
    return f"{instance_class} instances"


ANALYSIS = FamilyAnalysis(
    (
        KindAnalysis(
            "knapsack-time",
            _time,
            lambda experiment: _time_findings(experiment) + _bound_findings(experiment),
            _instances,
        ),
        KindAnalysis("knapsack-quality", _quality, _quality_findings),
    )
)
