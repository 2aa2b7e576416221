"""Kruskal and Prim against scipy's, python-igraph's and networkx's minimum spanning trees."""

from __future__ import annotations

import random
from dataclasses import dataclass
from functools import partial
from typing import Any

from harness import (
    Measured,
    Outcome,
    Row,
    Section,
    Settings,
    Trial,
    measure,
    power_of_ten,
    quorvil,
    require,
    wall_clock,
)

FULL = (100_000, 1_000_000)
SMALL = (10_000, 100_000)
MAX_WEIGHT = 10**6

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


def rows(edges: EdgeList, peers: dict[str, Measured], settings: Settings, *, with_networkx: bool) -> list[Row]:
    """A Kruskal and a Prim row on `edges` beside `peers` and, when asked, networkx's method of the same name."""
    graph = quorvil_graph(edges)

    def networkx(algorithm: str) -> Measured:
        if not with_networkx:
            return Measured(note="in --quick: on the smaller graph below")
        return measure(partial(networkx_tree, algorithm, edges), settings)

    return [
        Row(
            work=f"{algorithm} {edges.label}",
            quorvil=measure(partial(quorvil_tree, algorithm, graph), settings),
            peers=[*peers.items(), (f"networkx {algorithm}", networkx(algorithm))],
        )
        for algorithm in ("kruskal", "prim")
    ]


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    full = random_connected(rng, *FULL)
    peers = {
        "scipy csgraph": measure(partial(scipy_tree, full), settings),
        "python-igraph": measure(partial(igraph_tree, full), settings),
    }
    measured = rows(full, peers, settings, with_networkx=not settings.quick)
    notes = [
        f"connected random graphs of distinct edges, weights uniform in 1..{power_of_ten(MAX_WEIGHT)}; peers' "
        "graphs (scipy's CSR matrix included) are built before their clocks start"
    ]
    if settings.quick:
        # networkx takes tens of seconds on the full graph: in --quick it runs on a smaller one, quorvil beside it.
        measured += rows(random_connected(rng, *SMALL), {}, settings, with_networkx=True)
        notes.append("--quick: networkx runs on the smaller graph only")
    return Section("Minimum spanning trees (V vertices, E edges)", measured, notes)
