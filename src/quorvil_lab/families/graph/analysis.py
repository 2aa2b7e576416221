"""The graph family's analysis: the steps the spanning trees count against theory, and the peers' findings."""

from __future__ import annotations

import math
import statistics
from typing import Any

from quorvil_lab.analysis import FamilyAnalysis, KindAnalysis, finding, peer_lines
from quorvil_lab.families.graph.model import STEP_COUNTERS
from quorvil_lab.results import Experiment, Finding
from quorvil_lab.theory import sorting_floor


def prim_count(edges: int) -> int:
    """Prim examines each stored entry once, and each edge is stored from both of its ends."""
    return 2 * edges


def kruskal_floor(edges: int) -> float:
    """Kruskal's count at the least: sorting the 2E stored entries, plus one step per entry examined."""
    return sorting_floor(2 * edges) + 2 * edges


def _analyse(experiment: Experiment) -> dict[str, Any]:
    """Kruskal's count against c·E·log₂E and the sorting floor; whether Prim's count is exactly 2E."""
    counts: dict[str, Any] = {}
    for series in experiment.series:
        if not series.points or series.params.get("contender") not in STEP_COUNTERS:
            continue
        steps = [(p.x, p.counts["steps"]) for p in series.points]
        if series.params["contender"] == "Prim":
            counts[series.title] = {"exactly_2E": all(s == prim_count(round(e)) for e, s in steps)}
        else:
            floors = [s / kruskal_floor(round(e)) for e, s in steps]
            counts[series.title] = {
                "c": statistics.median(s / (e * math.log2(e)) for e, s in steps),
                "floor_ratio": [min(floors), max(floors)],
            }
    kruskal = [p for s in experiment.series if s.params.get("contender") == "Kruskal" for p in s.points]
    c = statistics.median(p.counts["steps"] / (p.x * math.log2(p.x)) for p in kruskal) if kruskal else None
    return {"steps": counts, "kruskal_c": c}


def _prim_line(experiment: Experiment) -> list[Finding]:
    """Why Prim's verdict reads E beside the textbook's E log V, where every Prim series' verdict on its steps
    reads E: what its count leaves out."""
    judged = [s for s in experiment.series
              if s.params.get("contender") == "Prim" and s.verdict and s.verdict.basis == "steps"]  # fmt: skip
    words = {s.verdict.growth(s.x_name) for s in judged if s.verdict}
    if len(words) != 1 or not all(s.verdict and s.verdict.models == ("x",) for s in judged):
        return []
    slopes = [s.verdict.slope for s in judged if s.verdict]
    said = (
        f"Prim's growth reads {words.pop()} because the steps it counts are the 2E entries it examines; the heap "
        "operations behind the textbook's E log V are not counted. Its time grows with a slope of "
        f"{min(slopes):.2f} to {max(slopes):.2f} over these graphs (E alone gives 1)."
    )
    return [finding(experiment, said, "note")]


def _findings(experiment: Experiment) -> list[Finding]:
    groups = list(dict.fromkeys(s.group for s in experiment.series))
    peers = peer_lines(experiment, groups[0], f"{groups[0]} graphs", "E") if groups else []
    return peers + _prim_line(experiment)


def _graphs(_: Experiment, kind: str) -> str:
    return f"{kind} graphs"


ANALYSIS = FamilyAnalysis((KindAnalysis("graph", _analyse, _findings, _graphs),))
