"""The knapsack family's results: solver times against n·W and n, and the greedy fill's quality."""

from __future__ import annotations

from typing import Any

from quorvil_lab.codec import Located
from quorvil_lab.kinds import ExperimentKind, FamilyModel, Filter, SizeAxis, doubling
from quorvil_lab.results import Params, Point, Series, SeriesParams

QUALITY_COUNTS = ("greedy", "improved", "optimum")
CLASSES = ("uncorrelated", "weakly correlated", "strongly correlated", "subset sum")
SOLVERS = ("exact", "ortools", "greedy")
"""The family's own solvers: quorvil's exact one, ortools' dynamic programme, and quorvil's greedy one (whose quality
is measured with it)."""
CELLS = "cells"
"""The count of table cells the exact solver decides, which its verdict is judged on."""


def exact_bound_bytes(items: int, capacity: int) -> int:
    """What the exact solver's peak memory is held to: two rows of W + 1 values of 8 bytes, and one bit per cell of
    the n × (W + 1) table."""
    return 16 * (capacity + 1) + items * (capacity + 1) // 8


def _solver(at: Located, key: str) -> dict[str, Any]:
    line = {name: at.field(name).number() for name in ("slope", "intercept")}
    line["slope_ci"] = at.field("slope_ci").number(least=0.0)
    return line | ({"per_cell_seconds": at.field("per_cell_seconds").number(least=0.0)} if key == "exact" else {})


def _time_analysis(at: Located) -> dict[str, Any]:
    """Each solver's line over every class; empty where a best-fitting class was stored with it (a class that the
    series' verdicts need not share), so that the line is drawn again."""
    stored = {key: solver for key in ("exact", "greedy") if (solver := at.field(key, None).optional())}
    if any(solver.field("model", None).optional() is not None for solver in stored.values()):
        return {}
    return {key: _solver(solver, key) for key, solver in stored.items()}


def _quality_class(at: Located) -> dict[str, Any]:
    numbers = {key: at.field(key).number() for key in ("median", "worst", "improved_worst")}
    return {"instances": at.field("instances").integer(least=1)} | numbers


def _quality_analysis(at: Located) -> dict[str, Any]:
    return {"classes": {group: _quality_class(entry) for group, entry in at.field("classes").entries()}}


def _group_alone(_: Located, __: Series, ___: Params, grouped: SeriesParams) -> SeriesParams:
    return grouped


def _check_quality(at: Located, point: Point, _: Series) -> None:
    if point.counts["optimum"] <= 0:
        at.fail("an optimum is above 0")


MODEL = FamilyModel(
    kinds=(
        ExperimentKind("knapsack-time", "class", analysis=_time_analysis, judged_counts={CELLS: ""}),
        ExperimentKind("knapsack-quality", "class", _group_alone, lambda _: QUALITY_COUNTS, check_point=_check_quality,
                  analysis=_quality_analysis),
    ),  # fmt: skip
    presets={
        "quick": {"knapsack_items": doubling(16, 256, steps=2), "knapsack_range": 200,
                  "greedy_items": doubling(500, 64_000), "quality_instances": 30},
        "standard": {"knapsack_items": doubling(16, 512, steps=2), "knapsack_range": 400,
                     "greedy_items": doubling(500, 256_000), "quality_instances": 100},
        "full": {"knapsack_items": doubling(16, 1024, steps=2), "knapsack_range": 800,
                 "greedy_items": doubling(500, 4_096_000), "quality_instances": 400},
    },
    filters=(Filter("classes", "--class", "instance class", CLASSES), Filter("solvers", "--solver", "solver", SOLVERS)),
    size_axis=SizeAxis("n, the items, for the exact solvers (timed against n·W) and the greedy one alike",
                       ("items", "greedy_items")),
)  # fmt: skip
"""Weights are drawn from 1 to `knapsack_range` (R), and the capacity is half their total, so that n·W grows as n²."""
