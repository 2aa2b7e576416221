"""The knapsack family's analysis: the solvers' fitted cost, and how far the greedy fill falls short."""

from __future__ import annotations

import statistics
from typing import Any

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, listed, peer_lines
from quorvil_lab.errors import FitError
from quorvil_lab.fitting import fit_points
from quorvil_lab.results import Experiment, model_names

IMPROVED_GREEDY_GUARANTEE = 0.5
"""The better of the greedy fill and the most valuable single item that fits reaches half the optimum."""


def _time(experiment: Experiment) -> dict[str, Any]:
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


def _time_findings(experiment: Experiment) -> list[str]:
    groups = list(dict.fromkeys(s.group for s in experiment.series if s.x_name == "n·W"))
    lines = []
    for group in groups[:1]:
        lines += peer_lines(experiment, group, f"{group} instances", "n·W")
    by_verdict: dict[tuple[str, ...], list[str]] = {}
    for series in experiment.series:
        if series.params.get("contender") == "greedy" and series.verdict:
            by_verdict.setdefault(series.verdict.models, []).append(series.group)
    if by_verdict:
        parts = [
            f"{model_names(models, 'n', explained=False)} on {listed(groups)} instances"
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


ANALYSIS = FamilyAnalysis(
    (
        KindAnalysis("knapsack-time", _time, _time_findings),
        KindAnalysis("knapsack-quality", _quality, _quality_findings),
    )
)
