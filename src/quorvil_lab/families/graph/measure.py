"""Minimum spanning trees: Kruskal against Prim on four kinds of graph of growing edge count."""

from __future__ import annotations

import importlib
import math
import random
import weakref
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass, replace
from typing import Any

import quorvil
from quorvil_lab import _trace, checks
from quorvil_lab.errors import InputError
from quorvil_lab.families.graph.model import ALGORITHMS, GRAPH_KINDS
from quorvil_lab.measure import (
    USER_SOURCE,
    Case,
    Contender,
    FamilyMeasure,
    Progress,
    Silent,
    Sweep,
    UserFunctionKind,
    available,
    counted_by_engine,
    lab_clock,
    not_measured,
    own_clock,
    read_user_result,
    seeded,
    traced,
)
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment, Params

graph_module: Any = quorvil.graph

Edge = tuple[int, int, int]
KINDS = GRAPH_KINDS
MAX_WEIGHT = 1_000_000
WEIGHT = "tree_weight"


def _pairs(kind: str, edges: int, rng: random.Random) -> tuple[int, list[tuple[int, int]]]:
    """Vertex count and distinct vertex pairs (u < v) of a graph of about `edges` edges."""
    if kind == "sparse random":  # average degree 4
        # A few edges need more vertices than that to be distinct pairs at all (8 edges on 4 vertices never are).
        vertices = max(edges // 2, math.ceil((1 + math.sqrt(1 + 8 * edges)) / 2), 3)
        chosen: set[tuple[int, int]] = set()
        while len(chosen) < edges:
            u, v = rng.randrange(vertices), rng.randrange(vertices)
            if u != v:
                chosen.add((min(u, v), max(u, v)))
        return vertices, sorted(chosen)
    if kind == "dense random":  # each pair with probability 1/2
        vertices = max(round(math.sqrt(4 * edges)), 3)
        return vertices, [(u, v) for u in range(vertices) for v in range(u + 1, vertices) if rng.random() < 0.5]
    if kind == "grid":
        side = max(round(math.sqrt(edges / 2)), 2)
        right = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)]
        down = [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
        return side * side, right + down
    if kind == "complete":
        vertices = max(round((1 + math.sqrt(1 + 8 * edges)) / 2), 3)
        return vertices, [(u, v) for u in range(vertices) for v in range(u + 1, vertices)]
    raise InputError(f"unknown graph kind {kind!r}; choose from {', '.join(KINDS)}")


def make_graph(kind: str, edges: int, rng: random.Random) -> tuple[int, list[Edge]]:
    """A simple graph of the kind with about `edges` edges and random weights from 1 to MAX_WEIGHT."""
    vertices, pairs = _pairs(kind, edges, rng)
    return vertices, [(u, v, rng.randint(1, MAX_WEIGHT)) for u, v in pairs]


def connected_random(vertices: int, edges: int, rng: random.Random) -> list[Edge]:
    """Distinct edges without self-loops on vertices 0..vertices-1, connected: a random spanning tree first,
    then random pairs; weights uniform from 1 to MAX_WEIGHT."""
    order = list(range(vertices))
    rng.shuffle(order)
    pairs = {(min(order[k], order[j]), max(order[k], order[j])) for k in range(1, vertices) for j in [rng.randrange(k)]}
    while len(pairs) < edges:
        u, v = rng.randrange(vertices), rng.randrange(vertices)
        if u != v:
            pairs.add((min(u, v), max(u, v)))
    return [(u, v, rng.randint(1, MAX_WEIGHT)) for u, v in sorted(pairs)]


@dataclass(frozen=True, eq=False)
class EdgeList:
    """A graph as the contenders receive it: the vertex count and each edge once as (u, v, weight)."""

    vertices: int
    edges: list[Edge]


_built: weakref.WeakKeyDictionary[EdgeList, Any] = weakref.WeakKeyDictionary()


def quorvil_graph(graph: EdgeList) -> Any:
    """The quorvil Graph of an edge list, built once for Kruskal and Prim alike (neither changes it)."""
    if graph not in _built:
        _built[graph] = _build(graph)
    return _built[graph]


def _build(graph: EdgeList) -> Any:
    built = graph_module.Graph()
    for vertex in range(graph.vertices):
        built.add_vertex(vertex)
    return add_edges(built, graph.edges)


def add_edges(built: Any, edges: Iterable[Edge]) -> Any:
    """`built`, a quorvil Graph, with every edge added by add_edge from a Python loop, as a user builds one."""
    for u, v, weight in edges:
        built.add_edge(u, v, weight)
    return built


def forest_weight(tree: Any) -> int:
    """The total weight of a quorvil spanning forest, whose every edge is stored from both ends."""
    return sum(weight for u, v, weight in tree.get_edges() if u < v)


PEAK_BYTES = {"Kruskal": _trace.kruskal_peak_bytes, "Prim": _trace.prim_peak_bytes}
"""The memory of each algorithm, counted by the lab's build of it."""


def spanning_tree(label: str, algorithm: Callable[[Any], Any]) -> Contender:
    """Kruskal or Prim on a quorvil Graph built outside the clock; they never change their input, so every
    run can use the same one."""
    memory = counted_by_engine(
        lambda graph: PEAK_BYTES[label](graph.vertices, graph.edges),
        "counted exactly in the lab's build of the same algorithm: the bytes it asks operator new for, the forest it "
        "returns included, on the graph built and merged before the count starts",
    )
    return own_clock(
        label,
        call=algorithm,
        seconds=lambda result: result[1].total_seconds(),
        answer=lambda result: forest_weight(result[0]),
        counts=lambda result: {"steps": float(result[2])},
        prepare=quorvil_graph,
        memory=memory,
    )


def sparse_matrix(graph: EdgeList, both_directions: bool = False) -> Any:
    """scipy's CSR array of the edges, built from Python lists: each edge once, which scipy's spanning tree reads
    as undirected, or from both ends, as a quorvil Graph stores it."""
    us, vs, ws = (list(column) for column in zip(*graph.edges)) if graph.edges else ([], [], [])
    if both_directions:
        us, vs, ws = us + vs, vs + us, ws * 2
    return importlib.import_module("scipy.sparse").csr_array((ws, (us, vs)), shape=(graph.vertices, graph.vertices))


def _networkx(graph: EdgeList) -> Any:
    built = importlib.import_module("networkx").Graph()
    built.add_nodes_from(range(graph.vertices))
    built.add_weighted_edges_from(graph.edges)
    return built


def _igraph(graph: EdgeList) -> tuple[Any, list[int]]:
    built = importlib.import_module("igraph").Graph(n=graph.vertices, edges=[(u, v) for u, v, _ in graph.edges])
    return built, [w for _, _, w in graph.edges]


def scipy_tree() -> Contender:
    """scipy's minimum spanning tree on a CSR array built outside the clock."""
    return lab_clock(
        "scipy",
        call=lambda matrix: importlib.import_module("scipy.sparse.csgraph").minimum_spanning_tree(matrix),
        answer=lambda tree: int(tree.sum()),
        prepare=sparse_matrix,
        modules=("scipy.sparse", "scipy.sparse.csgraph"),
        memory=traced(
            "tracemalloc around one untimed call, which sees the numpy arrays scipy's spanning tree works in"
        ),
    )


def networkx_tree(algorithm: str = "kruskal", label: str = "networkx") -> Contender:
    """networkx's minimum spanning tree by the named algorithm, on a graph built outside the clock."""
    return lab_clock(
        label,
        call=lambda built: importlib.import_module("networkx").minimum_spanning_tree(built, algorithm=algorithm),
        answer=lambda tree: int(tree.size(weight="weight")),
        prepare=_networkx,
        modules=("networkx",),
    )


def igraph_tree() -> Contender:
    """python-igraph's spanning tree, the edge ids it chose, on a graph built outside the clock."""
    return lab_clock(
        "igraph",
        call=lambda prepared: (prepared[0].spanning_tree(weights=prepared[1], return_tree=False), prepared[1]),
        answer=lambda result: sum(result[1][edge] for edge in result[0]),
        prepare=_igraph,
        modules=("igraph",),
        distribution="python-igraph",
        memory=not_measured("igraph allocates in its C library, which neither the lab's count nor tracemalloc sees"),
    )


def user_contender(name: str, tree: Callable[[int, list[Edge]], Any]) -> Contender:
    """A spanning tree of your own: it takes (vertices, edges as (u, v, w) tuples, each edge once) and returns
    the forest's edges as (u, v, w) tuples, or its total weight. Its weight must be the minimum."""

    def weight(result: Any) -> int:
        return result if isinstance(result, int) else sum(w for _, _, w in result)

    return lab_clock(
        name,
        call=lambda graph: tree(graph.vertices, list(graph.edges)),
        answer=lambda returned: read_user_result(returned, weight),
        source=USER_SOURCE,
        expects="the forest's edges as (u, v, w) tuples, or its total weight as an int",
    )


def contenders(user_functions: Mapping[str, Callable[..., Any]] | None = None) -> list[Contender]:
    every = [
        spanning_tree("Kruskal", graph_module.kruskal),
        spanning_tree("Prim", graph_module.prim),
        scipy_tree(),
        networkx_tree(),
        igraph_tree(),
        *(user_contender(name, tree) for name, tree in (user_functions or {}).items()),
    ]
    return [replace(contender, floor="x") for contender in every]  # a spanning tree reads every edge: nothing below E


OWN_LABELS = tuple(contender.label for contender in contenders())


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    graph_kinds: Sequence[str] = GRAPH_KINDS,
    edges: Sequence[int] | None = None,
    into: list[Experiment] | None = None,
    user_functions: Mapping[str, Callable[..., Any]] | None = None,
    algorithms: Sequence[str] = ALGORITHMS,
) -> list[Experiment]:
    """The chosen `algorithms` of Kruskal, Prim and the peers, and `user_functions` (see `user_contender`), on each
    chosen kind of graph, growing E; every forest must have the same weight."""
    user_functions = checks.own_names("contender", user_functions or {}, OWN_LABELS, "graph")
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    sizes = tuple(edges or preset.of("graph").graph_edges)
    experiment = Experiment(
        id="graph",
        family="graph",
        kind="graph",
        title="Minimum spanning trees: time against the number of edges E",
        params={"max_weight": MAX_WEIGHT, "repeats": repeats},
        notes=[
            "Peers are timed by the lab's clock on graphs built before it starts; every forest must have the "
            "same total weight, or the run stops.",
            "Graph kinds: sparse random (average degree 4); dense random (each pair of vertices joined with "
            "probability ½); grid (a square lattice); complete (every pair joined).",
        ],
    )
    experiments = [] if into is None else into
    experiments.append(experiment)
    chosen = [c for c in contenders(user_functions) if c.label in algorithms or c.source == USER_SOURCE]
    usable = available(chosen, experiment.notes)

    def case(kind: str, size: int) -> Case:
        def build() -> tuple[EdgeList, float, Params]:
            vertices, edge_list = make_graph(kind, size, seeded(seed, "graph", kind, size))
            return EdgeList(vertices, edge_list), len(edge_list), {"E": len(edge_list), "V": vertices}

        return Case(kind, size, {}, build, f"graph, {kind}, E ≈ {size}", {"graph": kind})

    progress.start("graph", len(sizes) * len(graph_kinds))
    cases = [case(kind, size) for size in sizes for kind in graph_kinds]
    Sweep(experiment, "E", preset.budget_seconds, repeats, progress).run(cases, usable)
    return experiments


def _checked_user_functions(
    user_functions: Mapping[str, Callable[..., Any]], _: Preset, __: int
) -> dict[str, Callable[..., Any]]:
    return checks.own_names("contender", user_functions, OWN_LABELS, "graph")


MEASURE = FamilyMeasure(
    run,
    OWN_LABELS,
    UserFunctionKind(
        "contenders", _checked_user_functions, "takes (vertices, [(u, v, w), ...]), returns the tree's edges or weight"
    ),
)
