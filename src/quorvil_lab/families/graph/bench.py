"""Building and reading a Graph, and Kruskal and Prim against scipy's, python-igraph's and networkx's minimum
spanning trees."""

from __future__ import annotations

import dataclasses
import importlib
from dataclasses import dataclass
from typing import Any

import quorvil
from quorvil_lab.bench import Bench, Measured, Plan, Row, Section, measure, power_of_ten, renamed, resident_bytes, row
from quorvil_lab.families.graph.measure import (
    MAX_WEIGHT,
    EdgeList,
    add_edges,
    connected_random,
    igraph_tree,
    networkx_tree,
    quorvil_graph,
    scipy_tree,
    spanning_tree,
    sparse_matrix,
)
from quorvil_lab.measure import Contender, lab_clock, seeded

graph_module: Any = quorvil.graph

# The limit that the container's resident memory after building is held to.
BOUND_BYTES_PER_EDGE = 40

Adjacency = dict[int, set[tuple[int, int]]]


@dataclass(frozen=True)
class Sizes:
    """(vertices, edges) of the graph every row runs on, and of the smaller one networkx runs on in --quick."""

    full: tuple[int, int] = (100_000, 1_000_000)
    small: tuple[int, int] = (10_000, 100_000)


def connected(plan: Plan, vertices: int, edges: int) -> EdgeList:
    return EdgeList(vertices, connected_random(vertices, edges, seeded(plan.seed, "bench", "graph", vertices, edges)))


def label(graph: EdgeList) -> str:
    return f"{power_of_ten(graph.vertices)} V, {power_of_ten(len(graph.edges))} E"


def edges(graph: EdgeList) -> tuple[str, float]:
    return "E", len(graph.edges)


def tree_rows(graph: EdgeList, plan: Plan, *, with_networkx: bool, with_peers: bool = True) -> list[Row]:
    """A Kruskal and a Prim row on `graph`, beside scipy and igraph and, when asked, networkx's method of the
    same name; all measured in turns."""
    peers = [renamed(scipy_tree(), "scipy csgraph"), renamed(igraph_tree(), "python-igraph")] if with_peers else []
    owns = {algorithm: spanning_tree(algorithm, getattr(graph_module, algorithm)) for algorithm in ("kruskal", "prim")}
    networkx = {algorithm: networkx_tree(algorithm, f"networkx {algorithm}") for algorithm in owns}
    measured = measure([*owns.values(), *peers, *(networkx.values() if with_networkx else ())], graph, plan)
    if not with_networkx:
        measured |= {peer.label: Measured(note="in --quick: on the smaller graph below") for peer in networkx.values()}
    return [
        row(f"{algorithm} {label(graph)}", edges(graph), own, [*peers, networkx[algorithm]], measured)
        for algorithm, own in owns.items()
    ]


def adjacency_dict(graph: EdgeList) -> Adjacency:
    adjacency: Adjacency = {vertex: set() for vertex in range(graph.vertices)}
    for u, v, weight in graph.edges:
        adjacency[u].add((v, weight))
        adjacency[v].add((u, weight))
    return adjacency


def per_call(contender: Contender, calls: int) -> Contender:
    """The contender's time divided by the calls it makes."""
    return dataclasses.replace(contender, seconds=lambda result, wall: contender.seconds(result, wall) / calls)


def quorvil_size(built: Any) -> tuple[int, int]:
    return len(built.get_vertices()), len(built.get_edges())


def add_edge_loop(graph: EdgeList) -> Any:
    return add_edges(graph_module.Graph(), graph.edges)


def dict_of_sets_loop(graph: EdgeList) -> Adjacency:
    """The ordered map of sets that the graph stands for, kept in Python: a dict of sets, filled the same way."""
    adjacency: Adjacency = {}
    for u, v, weight in graph.edges:
        adjacency.setdefault(u, set()).add((v, weight))
        adjacency.setdefault(v, set()).add((u, weight))
    return adjacency


def networkx_add_edge_loop(graph: EdgeList) -> Any:
    built = importlib.import_module("networkx").Graph()
    for u, v, weight in graph.edges:
        built.add_edge(u, v, weight=weight)
    return built


def listing_of(adjacency: Adjacency) -> list[tuple[int, int, int]]:
    return [(u, v, weight) for u in sorted(adjacency) for v, weight in sorted(adjacency[u])]


def text_of(adjacency: Adjacency) -> str:
    return "".join(
        f"{u}: " + "".join(f"({v}, {weight}) " for v, weight in sorted(adjacency[u])) + "\n" for u in sorted(adjacency)
    )


def digest(found: Any) -> object:
    """A listing or a text, compared by length and hash instead of by value."""
    return len(found), hash(found if isinstance(found, str) else tuple(found))


def build_rows(graph: EdgeList, adjacency: Adjacency, plan: Plan) -> list[Row]:
    """Building the graph, beside the same work on Python's dict of sets and on peers."""
    calls = len(graph.edges)
    own = per_call(lab_clock("quorvil", add_edge_loop, answer=quorvil_size, source="quorvil"), calls)
    dict_loop = per_call(lab_clock("python dict of sets", dict_of_sets_loop,
                                   answer=lambda a: (len(a), sum(map(len, a.values())))), calls)  # fmt: skip
    nx_loop = per_call(lab_clock("networkx add_edge", networkx_add_edge_loop,
                                 answer=lambda g: (len(g), 2 * g.number_of_edges()), modules=("networkx",)), calls)  # fmt: skip
    from_dict = lab_clock("quorvil", graph_module.Graph, answer=quorvil_size, source="quorvil")
    csr = lab_clock("scipy csr_array from lists", lambda g: sparse_matrix(g, both_directions=True),
                    answer=lambda m: (m.shape[0], int(m.nnz)), modules=("scipy.sparse",))  # fmt: skip
    return [
        row(f"add_edge from a Python loop, per call, {label(graph)}", edges(graph), own, [dict_loop, nx_loop],
            measure([own, dict_loop, nx_loop], graph, plan)),
        row(f"Graph(adjacency dict) {label(graph)}", edges(graph), from_dict, [csr],
            measure([from_dict], adjacency, plan) | measure([csr], graph, plan)),
    ]  # fmt: skip


def read_rows(graph: EdgeList, adjacency: Adjacency, plan: Plan) -> list[Row]:
    """Reading all of the graph, beside the same reading of Python's dict of sets."""
    built = quorvil_graph(graph)
    built.get_edges()
    listing = lab_clock("python sorted listing", listing_of, answer=digest)
    first = lab_clock("quorvil", lambda fresh: fresh.get_edges(), answer=digest, source="quorvil", fresh=add_edge_loop)
    again = lab_clock("quorvil", lambda ready: ready.get_edges(), answer=digest, source="quorvil")
    text = lab_clock("quorvil", lambda ready: ready.to_string(), answer=digest, source="quorvil")
    python_text = lab_clock("python text", text_of, answer=digest)
    python_listing = measure([listing], adjacency, plan)
    return [
        row("get_edges(), first read after building", edges(graph), first, [listing],
            measure([first], graph, plan) | python_listing),
        row("get_edges()", edges(graph), again, [listing], measure([again], built, plan) | python_listing),
        row("to_string()", edges(graph), text, [python_text],
            measure([text], built, plan) | measure([python_text], adjacency, plan)),
    ]  # fmt: skip


def memory_notes(graph: EdgeList) -> list[str]:
    """Resident bytes per edge held by each structure after building, measured one at a time."""
    per_edge = len(graph.edges)
    before = resident_bytes()
    built = add_edge_loop(graph)
    after_build = resident_bytes()
    # The first read of the whole graph merges what add_edge appended; prim's result is small, so that
    # freed Python objects of a long listing do not count here.
    graph_module.prim(built)
    after_read = resident_bytes()
    del built
    adjacency = adjacency_dict(graph)
    before_dict = resident_bytes()
    from_dict = graph_module.Graph(adjacency)
    dict_bytes = resident_bytes() - before_dict
    del from_dict, adjacency
    note = (
        f"resident bytes per edge after building (bound {BOUND_BYTES_PER_EDGE}): quorvil by add_edge "
        f"{(after_build - before) / per_edge:.1f}, after its first read {(after_read - before) / per_edge:.1f}; "
        f"quorvil from a dict {dict_bytes / per_edge:.1f}"
    )
    try:
        before_scipy = resident_bytes()
        matrix = sparse_matrix(graph, both_directions=True)
    except ImportError:
        return [note]
    scipy_bytes = resident_bytes() - before_scipy
    del matrix
    return [f"{note}; scipy CSR {scipy_bytes / per_edge:.1f}"]


def section(plan: Plan, sizes: Sizes) -> Section:
    full = connected(plan, *sizes.full)
    adjacency = adjacency_dict(full)
    rows = build_rows(full, adjacency, plan) + read_rows(full, adjacency, plan)
    rows += tree_rows(full, plan, with_networkx=not plan.quick)
    del adjacency
    notes = [
        f"connected random graphs of distinct edges, weights uniform in 1..{MAX_WEIGHT:,}; peers' graphs (scipy's "
        "CSR array included) are built before their clocks start; same result = same forest weight",
        *memory_notes(full),
    ]
    if plan.quick:
        # networkx takes tens of seconds on the full graph: in --quick it runs on a smaller one, quorvil beside it.
        rows += tree_rows(connected(plan, *sizes.small), plan, with_networkx=True, with_peers=False)
        notes.append("--quick: networkx runs on the smaller graph only")
    return Section("Graph building, reading and minimum spanning trees (V vertices, E edges)", rows, notes)


BENCH = Bench(Sizes(), section, small=Sizes(full=(200, 1_000), small=(100, 500)))
