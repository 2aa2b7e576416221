"""The graph family's traces: Kruskal's and Prim's spanning forests, and their replay."""

from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Any

import quorvil
from quorvil_lab import _trace
from quorvil_lab.families.graph import FAMILY
from quorvil_lab.trace import FamilyTrace, Trace, chosen, expect, kinds_of, reducer

ALGORITHMS = ("kruskal", "prim")
Edge = tuple[int, int, int]


@dataclass
class State:
    """The tree edges accepted so far, Kruskal's entry under examination and Prim's best offers, and the work
    the engine counts as its steps: weights compared and entries examined."""

    vertices: int
    tree: list[Edge] = field(default_factory=list)
    examined: Edge = (0, 0, 0)
    offers: dict[int, Edge] = field(default_factory=dict)
    rejected: set[tuple[int, int]] = field(default_factory=set)
    roots: int = 0
    compared: int = 0
    entries: int = 0

    def steps(self) -> int:
        return self.compared + self.entries


def start(recorded: Trace) -> State:
    return State(recorded.params["vertices"])


def _compare(state: State) -> None:
    state.compared += 1


def _examine(state: State, u: int, v: int, weight: int) -> None:
    state.examined = (u, v, weight)
    state.entries += 1


def _pass_over(state: State, u: int, weight: int) -> None:
    state.entries += 1


def _find(state: State, vertex: int, root: int) -> None:
    """Union–find's own work, which the engine does not count as a step."""


def _join(state: State, first: int, second: int) -> None:
    state.tree.append(state.examined)


def _reject(state: State, u: int, v: int, weight: int) -> None:
    state.rejected.add((min(u, v), max(u, v)))


def _root(state: State, vertex: int) -> None:
    state.roots += 1


def _take(state: State, vertex: int) -> None:
    if vertex in state.offers:
        state.tree.append(state.offers.pop(vertex))


def _improve(state: State, vertex: int, weight: int, source: int) -> None:
    state.offers[vertex] = (source, vertex, weight)


HANDLERS = reducer(
    "graph",
    {"compare": _compare, "examine": _examine, "pass over": _pass_over, "find": _find, "join": _join,
     "reject": _reject, "root": _root, "take": _take, "improve": _improve},
)  # fmt: skip


def _tree_entries(edges: Sequence[Edge]) -> list[Edge]:
    """Both entries of every edge, in the order of Graph.get_edges()."""
    return sorted(entry for u, v, w in edges for entry in ((u, v, w), (v, u, w)))


def record(algorithm: str, vertices: int, edges: Sequence[Edge], kind: str = "") -> Trace:
    """Kruskal's or Prim's spanning forest of the graph on the vertices 0 .. vertices - 1 and the edges."""
    chosen("algorithm", algorithm, ALGORITHMS)
    trace_run, engine_run = {
        "kruskal": (_trace.kruskal, quorvil.graph.kruskal),
        "prim": (_trace.prim, quorvil.graph.prim),
    }[algorithm]
    events, tree, steps = trace_run(vertices, list(edges))
    graph = quorvil.graph.Graph()
    for vertex in range(vertices):
        graph.add_vertex(vertex)
    for u, v, weight in edges:
        graph.add_edge(u, v, weight)
    engine_tree, _, engine_steps = engine_run(graph)
    expect("tree", tree, engine_tree.get_edges())
    expect("step count", steps, engine_steps)
    kinds = kinds_of(events)
    expect("steps in the trace", kinds["compare"] + kinds["examine"] + kinds["pass over"], steps)
    state = State(vertices)
    for event in events:
        HANDLERS[event[0]](state, *event[1:])
    expect("tree of the accepted entries", _tree_entries(state.tree), tree)
    return Trace(
        family=FAMILY,
        algorithm=f"{algorithm.capitalize()}'s spanning tree",
        params={"algorithm": algorithm, "kind": kind, "vertices": vertices, "edges": len(edges)},
        events=events,
        totals={"steps": steps, "tree edges": len(tree) // 2},
        result={"edges": [list(edge) for edge in edges], "places": _places(kind, vertices)},
    )


def answer(recorded: Trace, state: State) -> dict[str, Any]:
    return {
        "tree weight": sum(weight for _, _, weight in state.tree),
        "tree edges": len(state.tree),
        "components": state.vertices - len(state.tree),
        "vertices": state.vertices,
        "engine steps": state.steps(),
    }


def _places(kind: str, vertices: int) -> list[list[float]]:
    """Where to draw each vertex: a grid's on its grid, any other graph's on a circle."""
    side = round(math.sqrt(vertices))
    if kind == "grid" and side * side == vertices:
        return [[float(v % side), float(v // side)] for v in range(vertices)]
    turn = 2 * math.pi / max(vertices, 1)
    return [[math.cos(v * turn), math.sin(v * turn)] for v in range(vertices)]


TRACE = FamilyTrace(record=record, start=start, handlers=HANDLERS, answer=answer)
