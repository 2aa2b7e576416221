"""Minimum spanning trees: Kruskal against Prim on four kinds of graph of growing edge count."""

from __future__ import annotations

import math
import random
from collections.abc import Callable, Sequence
from datetime import timedelta
from typing import Any

import quorvil
from quorvil_lab.experiments import seeded
from quorvil_lab.measure import Measurement, Progress, Recorder, Silent, interleave, lab_clock
from quorvil_lab.peers import optional, skipped
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment

graph_module: Any = quorvil.graph

Edge = tuple[int, int, int]
KINDS = ("sparse random", "dense random", "grid", "complete")
MAX_WEIGHT = 1_000_000
WEIGHT = "tree_weight"


def _pairs(kind: str, edges: int, rng: random.Random) -> tuple[int, list[tuple[int, int]]]:
    """Vertex count and distinct vertex pairs (u < v) of a graph of about `edges` edges."""
    if kind == "sparse random":  # average degree 4
        vertices = max(edges // 2, 3)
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
    raise ValueError(f"unknown graph kind {kind!r}; choose from {', '.join(KINDS)}")


def make_graph(kind: str, edges: int, rng: random.Random) -> tuple[int, list[Edge]]:
    """A simple graph of the kind with about `edges` edges and random weights from 1 to MAX_WEIGHT."""
    vertices, pairs = _pairs(kind, edges, rng)
    return vertices, [(u, v, rng.randint(1, MAX_WEIGHT)) for u, v in pairs]


def _quorvil_graph(vertices: int, edges: Sequence[Edge]) -> Any:
    graph = graph_module.Graph()
    for vertex in range(vertices):
        graph.add_vertex(vertex)
    for u, v, weight in edges:
        graph.add_edge(u, v, weight)
    return graph


def _tree_weight(tree: Any) -> float:
    return float(sum(weight for u, v, weight in tree.get_edges() if u < v))


def _own(algorithm: Callable[[Any], Any], graph: Any) -> Callable[[], Measurement]:
    # The algorithms never change their input graph, so every repeat can use the same one.
    def run() -> Measurement:
        tree, elapsed, steps = algorithm(graph)
        return elapsed / timedelta(microseconds=1), {"steps": float(steps), WEIGHT: _tree_weight(tree)}

    return run


def _peers(vertices: int, edges: Sequence[Edge], modules: dict[str, Any]) -> dict[str, Callable[[], Measurement]]:
    """The peers' spanning forests on the same graph, each built outside the timed call."""
    runs: dict[str, Callable[[], Measurement]] = {}
    us, vs, ws = zip(*edges) if edges else ((), (), ())
    if modules.get("scipy.sparse") is not None:
        sparse, csgraph = modules["scipy.sparse"], modules["scipy.sparse.csgraph"]
        matrix = sparse.csr_array((ws, (us, vs)), shape=(vertices, vertices))

        def scipy_mst() -> Measurement:
            elapsed, tree = lab_clock(lambda: csgraph.minimum_spanning_tree(matrix))
            return elapsed, {WEIGHT: float(tree.sum())}

        runs["scipy"] = scipy_mst
    if modules.get("networkx") is not None:
        nx = modules["networkx"]
        nx_graph = nx.Graph()
        nx_graph.add_nodes_from(range(vertices))
        nx_graph.add_weighted_edges_from(edges)

        def networkx_mst() -> Measurement:
            elapsed, tree = lab_clock(lambda: nx.minimum_spanning_tree(nx_graph))
            return elapsed, {WEIGHT: float(tree.size(weight="weight"))}

        runs["networkx"] = networkx_mst
    if modules.get("igraph") is not None:
        ig_graph = modules["igraph"].Graph(n=vertices, edges=list(zip(us, vs)))
        weights = list(ws)

        def igraph_mst() -> Measurement:
            elapsed, chosen = lab_clock(lambda: ig_graph.spanning_tree(weights=weights, return_tree=False))
            return elapsed, {WEIGHT: float(sum(weights[e] for e in chosen))}

        runs["igraph"] = igraph_mst
    return runs


PEER_MODULES = {"scipy": ("scipy.sparse", "scipy.sparse.csgraph"), "networkx": ("networkx",), "igraph": ("igraph",)}


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    kinds: Sequence[str] = KINDS,
    edges: Sequence[int] | None = None,
) -> list[Experiment]:
    """Kruskal, Prim and the peers on each kind of graph, growing E; every forest's weight is checked."""
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    sizes = tuple(edges or preset.graph_edges)
    experiment = Experiment(
        id="graph",
        family="graph",
        kind="graph",
        title="Minimum spanning trees: time against the number of edges E",
        params={"max_weight": MAX_WEIGHT, "repeats": repeats},
        notes=["Peers are timed by the lab's clock; every forest must have the same total weight."],
    )
    modules: dict[str, Any] = {}
    for peer, names in PEER_MODULES.items():
        loaded = {name: optional(name) for name in names}
        if all(module is not None for module in loaded.values()):
            modules |= loaded
        else:
            experiment.notes.append(skipped(peer))
    recorder = Recorder(experiment, preset.budget_seconds)
    mismatches: list[str] = []
    progress.start("graph", len(sizes) * len(kinds))
    for size in sizes:
        for kind in kinds:
            progress.advance(f"graph, {kind}, E ≈ {size}")
            vertices, edge_list = make_graph(kind, size, seeded(seed, "graph", kind, size))
            graph = _quorvil_graph(vertices, edge_list)
            contenders = {"Kruskal": _own(graph_module.kruskal, graph), "Prim": _own(graph_module.prim, graph)}
            contenders |= _peers(vertices, edge_list, modules)
            runs = interleave(recorder.contenders(contenders, kind, "E", peers=PEER_MODULES), repeats)
            weights = {label: measured[-1][1][WEIGHT] for label, measured in runs.items()}
            # Kruskal's weight, or while Kruskal is cut, that of the first contender still growing.
            expected = next(iter(weights.values()), 0.0)
            for label, measured in runs.items():
                if weights[label] != expected:
                    mismatches.append(f"{label} on {kind} with E = {len(edge_list)}: {weights[label]:g} ≠ {expected:g}")
                recorder.record(
                    recorder.series(label, kind, "E"), len(edge_list), measured, {"E": len(edge_list), "V": vertices}
                )
    experiment.notes.append(
        "Forest weights differ: " + "; ".join(mismatches) if mismatches else "Every forest had the same total weight."
    )
    return [experiment]
