"""The graph family's results: one experiment whose groups are the kinds of graph."""

from __future__ import annotations

from typing import Any

from quorvil_lab.codec import Located
from quorvil_lab.kinds import ExperimentKind, FamilyModel, Filter, SizeAxis, doubling
from quorvil_lab.results import Point, Series

STEP_COUNTERS = ("Kruskal", "Prim")
"""The contenders of a graph experiment that count their steps."""
ALGORITHMS = (*STEP_COUNTERS, "scipy", "networkx", "igraph")
"""The family's own contenders: quorvil's, then the peers'."""
GRAPH_KINDS = ("sparse random", "dense random", "grid", "complete")
LEAST_EDGES = 16
"""The fewest edges asked of a graph: a dense random graph of fewer may draw none, and leave nothing to span."""


def _counts(series: Series) -> tuple[str, ...]:
    return ("steps",) if series.params.get("contender") in STEP_COUNTERS else ()


def _check_point(at: Located, point: Point, series: Series) -> None:
    if series.params.get("contender") == "Kruskal" and point.x < 2:
        at.fail("Kruskal's count is judged against E·log₂E, so E is 2 or more")


def _steps(at: Located) -> dict[str, Any]:
    if "exactly_2E" in at.object():
        return {"exactly_2E": at.field("exactly_2E").boolean()}
    ratio = at.field("floor_ratio")
    low_high = ratio.numbers()
    if len(low_high) != 2:
        ratio.fail("must be the lowest and the highest ratio")
    return {"c": at.field("c").number(), "floor_ratio": low_high}


def _analysis(at: Located) -> dict[str, Any]:
    c = at.field("kruskal_c", None).optional()
    return {
        "steps": {title: _steps(entry) for title, entry in at.field("steps").entries()},
        "kruskal_c": c.number() if c else None,
    }


MODEL = FamilyModel(
    kinds=(ExperimentKind("graph", "graph", counts=_counts, check_point=_check_point, analysis=_analysis),),
    presets={
        "quick": {"graph_edges": doubling(250, 64_000)},
        "standard": {"graph_edges": doubling(250, 64_000)},
        "full": {"graph_edges": doubling(250, 1_024_000)},
    },
    filters=(
        Filter("graph_kinds", "--graph-kind", "graph kind", GRAPH_KINDS),
        Filter("algorithms", "--algorithm", "algorithm", ALGORITHMS),
    ),
    size_axis=SizeAxis("E, the edges asked (a graph of its kind has about as many)", ("edges",), LEAST_EDGES),
)
