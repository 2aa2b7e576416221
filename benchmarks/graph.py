"""Building and reading a Graph, and Kruskal and Prim against scipy's, python-igraph's and networkx's
minimum spanning trees."""

from __future__ import annotations

import ctypes
import gc
import os
import random
import time
from collections.abc import Callable
from dataclasses import dataclass
from functools import partial
from pathlib import Path
from typing import Any

from harness import (
    Measured,
    Outcome,
    Row,
    Section,
    Settings,
    Trial,
    Unavailable,
    measure,
    measure_in_turns,
    power_of_ten,
    quorvil,
    require,
    wall_clock,
)

FULL = (100_000, 1_000_000)
SMALL = (10_000, 100_000)
MAX_WEIGHT = 1000
# The limit that the container's resident memory after building is held to.
BOUND_BYTES_PER_EDGE = 40

# (total weight, number of edges) of a spanning forest: what every runner must agree on.
Summary = tuple[int, int]


@dataclass(frozen=True)
class EdgeList:
    vertices: int
    sources: list[int]
    targets: list[int]
    weights: list[int]

    @property
    def label(self) -> str:
        return f"{power_of_ten(self.vertices)} V, {power_of_ten(len(self.weights))} E"


def ordered_pair(u: int, v: int) -> tuple[int, int]:
    return (u, v) if u < v else (v, u)


def random_connected(rng: random.Random, vertices: int, edges: int) -> EdgeList:
    """Distinct edges without self-loops on vertices 0..vertices-1: a random spanning tree, then random pairs."""
    order = list(range(vertices))
    rng.shuffle(order)
    pairs = {ordered_pair(order[k], order[rng.randrange(k)]) for k in range(1, vertices)}
    while len(pairs) < edges:
        u, v = rng.randrange(vertices), rng.randrange(vertices)
        if u != v:
            pairs.add(ordered_pair(u, v))
    ordered = sorted(pairs)
    return EdgeList(
        vertices, [u for u, _ in ordered], [v for _, v in ordered], [rng.randint(1, MAX_WEIGHT) for _ in ordered]
    )


def quorvil_tree(algorithm: str, graph: Any) -> Trial:
    def run() -> Outcome:
        tree, elapsed, _ = getattr(quorvil.graph, algorithm)(graph)
        entries = tree.get_edges()  # every edge once from each end
        return Outcome(elapsed.total_seconds(), (sum(weight for _, _, weight in entries) // 2, len(entries) // 2))

    return run


def scipy_tree(edges: EdgeList) -> Trial:
    sparse = require("scipy.sparse", "scipy")
    csgraph = require("scipy.sparse.csgraph", "scipy")
    matrix = sparse.csr_matrix((edges.weights, (edges.sources, edges.targets)), shape=(edges.vertices,) * 2)
    return lambda: wall_clock(
        lambda: csgraph.minimum_spanning_tree(matrix), lambda tree: (int(tree.sum()), int(tree.nnz))
    )


def igraph_tree(edges: EdgeList) -> Trial:
    igraph = require("igraph", "python-igraph")
    graph = igraph.Graph(n=edges.vertices, edges=list(zip(edges.sources, edges.targets)))
    graph.es["weight"] = edges.weights
    return lambda: wall_clock(
        lambda: graph.spanning_tree(weights="weight"), lambda tree: (sum(tree.es["weight"]), tree.ecount())
    )


def networkx_tree(algorithm: str, edges: EdgeList) -> Trial:
    networkx = require("networkx")
    graph = networkx.Graph()
    graph.add_nodes_from(range(edges.vertices))
    graph.add_weighted_edges_from(zip(edges.sources, edges.targets, edges.weights))
    return lambda: wall_clock(
        lambda: networkx.minimum_spanning_tree(graph, algorithm=algorithm),
        lambda tree: (int(tree.size(weight="weight")), tree.number_of_edges()),
    )


def quorvil_graph(edges: EdgeList) -> Any:
    graph = quorvil.graph.Graph()
    for u, v, weight in zip(edges.sources, edges.targets, edges.weights):
        graph.add_edge(u, v, weight)
    return graph


def adjacency_dict(edges: EdgeList) -> dict[int, set[tuple[int, int]]]:
    adjacency: dict[int, set[tuple[int, int]]] = {vertex: set() for vertex in range(edges.vertices)}
    for u, v, weight in zip(edges.sources, edges.targets, edges.weights):
        adjacency[u].add((v, weight))
        adjacency[v].add((u, weight))
    return adjacency


def timed_per_call(build: Callable[[], Any], calls: int, answer: Callable[[Any], object]) -> Outcome:
    """Times `build` and divides by its number of calls; the answer is read after the clock stops."""
    start = time.perf_counter()
    built = build()
    seconds = time.perf_counter() - start
    return Outcome(seconds / calls, answer(built))


def quorvil_size(graph: Any) -> tuple[int, int]:
    return len(graph.get_vertices()), len(graph.get_edges())


def add_edge_loop(edges: EdgeList) -> Trial:
    def build() -> Any:
        graph = quorvil.graph.Graph()
        for u, v, weight in zip(edges.sources, edges.targets, edges.weights):
            graph.add_edge(u, v, weight)
        return graph

    return lambda: timed_per_call(build, len(edges.weights), quorvil_size)


def dict_of_sets_loop(edges: EdgeList) -> Trial:
    """The ordered map of sets that the graph stands for, kept in Python: a dict of sets, filled the same way."""

    def build() -> dict[int, set[tuple[int, int]]]:
        adjacency: dict[int, set[tuple[int, int]]] = {}
        for u, v, weight in zip(edges.sources, edges.targets, edges.weights):
            adjacency.setdefault(u, set()).add((v, weight))
            adjacency.setdefault(v, set()).add((u, weight))
        return adjacency

    return lambda: timed_per_call(build, len(edges.weights), lambda built: (len(built), sum(map(len, built.values()))))


def networkx_add_edge_loop(edges: EdgeList) -> Trial:
    networkx = require("networkx")

    def build() -> Any:
        graph = networkx.Graph()
        for u, v, weight in zip(edges.sources, edges.targets, edges.weights):
            graph.add_edge(u, v, weight=weight)
        return graph

    return lambda: timed_per_call(build, len(edges.weights), lambda built: (len(built), 2 * built.number_of_edges()))


def quorvil_from_dict(adjacency: dict[int, set[tuple[int, int]]]) -> Trial:
    return lambda: wall_clock(lambda: quorvil.graph.Graph(adjacency), quorvil_size)


def scipy_csr(edges: EdgeList) -> Trial:
    """The same edges into scipy's CSR matrix, both directions, from Python lists."""
    sparse = require("scipy.sparse", "scipy")
    rows = edges.sources + edges.targets
    columns = edges.targets + edges.sources
    weights = edges.weights * 2
    return lambda: wall_clock(
        lambda: sparse.csr_matrix((weights, (rows, columns)), shape=(edges.vertices,) * 2),
        lambda matrix: (matrix.shape[0], int(matrix.nnz)),
    )


def listing_of(adjacency: dict[int, set[tuple[int, int]]]) -> list[tuple[int, int, int]]:
    return [(u, v, weight) for u in sorted(adjacency) for v, weight in sorted(adjacency[u])]


def text_of(adjacency: dict[int, set[tuple[int, int]]]) -> str:
    return "".join(
        f"{u}: " + "".join(f"({v}, {weight}) " for v, weight in sorted(adjacency[u])) + "\n" for u in sorted(adjacency)
    )


def listing_answer(listing: list[tuple[int, int, int]]) -> object:
    return len(listing), hash(tuple(listing))


def text_answer(text: str) -> object:
    return len(text), hash(text)


def quorvil_read(graph: Any, method: str, answer: Callable[[Any], object]) -> Trial:
    return lambda: wall_clock(getattr(graph, method), answer)


def quorvil_first_read(edges: EdgeList) -> Trial:
    """get_edges() on a graph just built, whose appended entries are sorted on this first read."""

    def run() -> Outcome:
        graph = quorvil_graph(edges)
        return wall_clock(graph.get_edges, listing_answer)

    return run


def python_read(
    adjacency: dict[int, set[tuple[int, int]]], render: Callable[[Any], Any], answer: Callable[[Any], object]
) -> Trial:
    return lambda: wall_clock(lambda: render(adjacency), answer)


_STATM = Path("/proc/self/statm")
_PAGE = os.sysconf("SC_PAGE_SIZE")
_malloc_trim: Callable[[int], int] | None = getattr(ctypes.CDLL(None), "malloc_trim", None)


def resident_bytes() -> int:
    """Resident memory now, with freed heap pages handed back first so that they do not count."""
    gc.collect()
    if _malloc_trim is not None:
        _malloc_trim(0)
    return int(_STATM.read_text().split()[1]) * _PAGE


def memory_notes(edges: EdgeList) -> list[str]:
    """Resident bytes per edge held by each structure after building, measured one at a time."""
    per_edge = len(edges.weights)
    before = resident_bytes()
    graph = quorvil_graph(edges)
    built = resident_bytes()
    # The first read of the whole graph merges what add_edge appended; prim's result is small, so that
    # freed Python objects of a long listing do not count here.
    quorvil.graph.prim(graph)
    read = resident_bytes()
    del graph
    adjacency = adjacency_dict(edges)
    before_dict = resident_bytes()
    from_dict = quorvil.graph.Graph(adjacency)
    dict_bytes = resident_bytes() - before_dict
    del from_dict, adjacency
    note = (
        f"resident bytes per edge after building (bound {BOUND_BYTES_PER_EDGE}): quorvil by add_edge "
        f"{(built - before) / per_edge:.1f}, after its first read {(read - before) / per_edge:.1f}; "
        f"quorvil from a dict {dict_bytes / per_edge:.1f}"
    )
    try:
        sparse = require("scipy.sparse", "scipy")
    except Unavailable:
        return [note]
    before_scipy = resident_bytes()
    matrix = scipy_csr_matrix(sparse, edges)
    scipy_bytes = resident_bytes() - before_scipy
    del matrix
    return [f"{note}; scipy CSR {scipy_bytes / per_edge:.1f}"]


def scipy_csr_matrix(sparse: Any, edges: EdgeList) -> Any:
    return sparse.csr_matrix(
        (edges.weights * 2, (edges.sources + edges.targets, edges.targets + edges.sources)), shape=(edges.vertices,) * 2
    )


def container_rows(edges: EdgeList, settings: Settings) -> list[Row]:
    """Building the graph and reading all of it, beside the same work on Python's dict of sets and on peers."""
    adjacency = adjacency_dict(edges)
    graph = quorvil_graph(edges)
    graph.get_edges()
    return [
        Row(
            work=f"add_edge from a Python loop, per call, {edges.label}",
            quorvil=measure(partial(add_edge_loop, edges), settings),
            peers=[
                ("python dict of sets", measure(partial(dict_of_sets_loop, edges), settings)),
                ("networkx add_edge", measure(partial(networkx_add_edge_loop, edges), settings)),
            ],
        ),
        Row(
            work=f"Graph(adjacency dict) {edges.label}",
            quorvil=measure(partial(quorvil_from_dict, adjacency), settings),
            peers=[("scipy csr_matrix from lists", measure(partial(scipy_csr, edges), settings))],
        ),
        Row(
            work="get_edges(), first read after building",
            quorvil=measure(partial(quorvil_first_read, edges), settings),
            peers=[
                (
                    "python sorted listing",
                    measure(partial(python_read, adjacency, listing_of, listing_answer), settings),
                )
            ],
        ),
        Row(
            work="get_edges()",
            quorvil=measure(partial(quorvil_read, graph, "get_edges", listing_answer), settings),
            peers=[
                (
                    "python sorted listing",
                    measure(partial(python_read, adjacency, listing_of, listing_answer), settings),
                )
            ],
        ),
        Row(
            work="to_string()",
            quorvil=measure(partial(quorvil_read, graph, "to_string", text_answer), settings),
            peers=[("python text", measure(partial(python_read, adjacency, text_of, text_answer), settings))],
        ),
    ]


def rows(
    edges: EdgeList, peers: dict[str, Callable[[], Trial]], settings: Settings, *, with_networkx: bool
) -> list[Row]:
    """A Kruskal and a Prim row on `edges` beside `peers` and, when asked, networkx's method of the same name.

    quorvil and the peers run in turns, so that a machine slowed for a while by other work slows them alike.
    """
    graph = quorvil_graph(edges)
    names = list(peers)

    def networkx(algorithm: str) -> Measured:
        if not with_networkx:
            return Measured(note="in --quick: on the smaller graph below")
        return measure(partial(networkx_tree, algorithm, edges), settings)

    result = []
    for algorithm in ("kruskal", "prim"):
        own, *measured = measure_in_turns(
            [partial(quorvil_tree, algorithm, graph), *(peers[name] for name in names)], settings
        )
        result.append(
            Row(
                work=f"{algorithm} {edges.label}",
                quorvil=own,
                peers=[*zip(names, measured), (f"networkx {algorithm}", networkx(algorithm))],
            )
        )
    return result


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    full = random_connected(rng, *FULL)
    peers: dict[str, Callable[[], Trial]] = {
        "scipy csgraph": partial(scipy_tree, full),
        "python-igraph": partial(igraph_tree, full),
    }
    measured = container_rows(full, settings) + rows(full, peers, settings, with_networkx=not settings.quick)
    notes = [
        f"connected random graphs of distinct edges, weights uniform in 1..{MAX_WEIGHT}; peers' "
        "graphs (scipy's CSR matrix included) are built before their clocks start",
        *memory_notes(full),
    ]
    if settings.quick:
        # networkx takes tens of seconds on the full graph: in --quick it runs on a smaller one, quorvil beside it.
        measured += rows(random_connected(rng, *SMALL), {}, settings, with_networkx=True)
        notes.append("--quick: networkx runs on the smaller graph only")
    return Section("Graph building, reading and minimum spanning trees (V vertices, E edges)", measured, notes)
