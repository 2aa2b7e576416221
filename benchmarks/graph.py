"""Building and reading a Graph, and Kruskal and Prim against scipy's, python-igraph's and networkx's
minimum spanning trees."""

from __future__ import annotations

import ctypes
import dataclasses
import gc
import importlib
import os
import random
from collections.abc import Callable
from pathlib import Path
from typing import Any

from harness import Measured, Row, Section, Settings, measure, power_of_ten, quorvil, renamed, row
from quorvil_lab.experiments.graph import (
    EdgeList,
    connected_random,
    igraph_tree,
    networkx_tree,
    quorvil_graph,
    scipy_tree,
    spanning_tree,
)
from quorvil_lab.measure import Contender, lab_clock

FULL = (100_000, 1_000_000)
SMALL = (10_000, 100_000)
MAX_WEIGHT = 1000
# The limit that the container's resident memory after building is held to.
BOUND_BYTES_PER_EDGE = 40

Adjacency = dict[int, set[tuple[int, int]]]


def label(graph: EdgeList) -> str:
    return f"{power_of_ten(graph.vertices)} V, {power_of_ten(len(graph.edges))} E"


def rows(graph: EdgeList, settings: Settings, *, with_networkx: bool, with_peers: bool = True) -> list[Row]:
    """A Kruskal and a Prim row on `graph`, beside scipy and igraph and, when asked, networkx's method of the
    same name; all measured in turns."""
    peers = [renamed(scipy_tree(), "scipy csgraph"), renamed(igraph_tree(), "python-igraph")] if with_peers else []
    owns = {algorithm: spanning_tree(algorithm, getattr(quorvil.graph, algorithm)) for algorithm in ("kruskal", "prim")}
    networkx = {algorithm: networkx_tree(algorithm, f"networkx {algorithm}") for algorithm in owns}
    measured = measure([*owns.values(), *peers, *(networkx.values() if with_networkx else ())], graph, settings)
    if not with_networkx:
        measured |= {peer.label: Measured(note="in --quick: on the smaller graph below") for peer in networkx.values()}
    return [
        row(f"{algorithm} {label(graph)}", own, [*peers, networkx[algorithm]], measured)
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


def quorvil_size(graph: Any) -> tuple[int, int]:
    return len(graph.get_vertices()), len(graph.get_edges())


def add_edge_loop(graph: EdgeList) -> Any:
    built = quorvil.graph.Graph()
    for u, v, weight in graph.edges:
        built.add_edge(u, v, weight)
    return built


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


def scipy_csr(graph: EdgeList) -> Any:
    """The same edges into scipy's CSR array, both directions, from Python lists."""
    sources, targets, weights = (list(column) for column in zip(*graph.edges))
    return importlib.import_module("scipy.sparse").csr_array(
        (weights * 2, (sources + targets, targets + sources)), shape=(graph.vertices,) * 2
    )


def listing_of(adjacency: Adjacency) -> list[tuple[int, int, int]]:
    return [(u, v, weight) for u in sorted(adjacency) for v, weight in sorted(adjacency[u])]


def text_of(adjacency: Adjacency) -> str:
    return "".join(
        f"{u}: " + "".join(f"({v}, {weight}) " for v, weight in sorted(adjacency[u])) + "\n" for u in sorted(adjacency)
    )


def digest(found: Any) -> object:
    """A listing or a text, compared by length and hash instead of by value."""
    return len(found), hash(found if isinstance(found, str) else tuple(found))


def container_rows(graph: EdgeList, settings: Settings) -> list[Row]:
    """Building the graph and reading all of it, beside the same work on Python's dict of sets and on peers."""
    calls = len(graph.edges)
    adjacency = adjacency_dict(graph)
    built = quorvil_graph(graph)
    built.get_edges()

    def build_rows() -> list[Row]:
        own = per_call(lab_clock("quorvil", add_edge_loop, answer=quorvil_size, source="quorvil"), calls)
        dict_loop = per_call(lab_clock("python dict of sets", dict_of_sets_loop,
                                       answer=lambda a: (len(a), sum(map(len, a.values())))), calls)  # fmt: skip
        nx_loop = per_call(lab_clock("networkx add_edge", networkx_add_edge_loop,
                                     answer=lambda g: (len(g), 2 * g.number_of_edges()), modules=("networkx",)), calls)  # fmt: skip
        from_dict = lab_clock("quorvil", quorvil.graph.Graph, answer=quorvil_size, source="quorvil")
        csr = lab_clock("scipy csr_array from lists", scipy_csr, answer=lambda m: (m.shape[0], int(m.nnz)),
                        modules=("scipy.sparse",))  # fmt: skip
        return [
            row(f"add_edge from a Python loop, per call, {label(graph)}", own, [dict_loop, nx_loop],
                measure([own, dict_loop, nx_loop], graph, settings)),
            row(f"Graph(adjacency dict) {label(graph)}", from_dict, [csr],
                measure([from_dict], adjacency, settings) | measure([csr], graph, settings)),
        ]  # fmt: skip

    def read_rows() -> list[Row]:
        listing = lab_clock("python sorted listing", listing_of, answer=digest)
        first = lab_clock("quorvil", lambda fresh: fresh.get_edges(), answer=digest, source="quorvil",
                          fresh=add_edge_loop)  # fmt: skip
        again = lab_clock("quorvil", lambda ready: ready.get_edges(), answer=digest, source="quorvil")
        text = lab_clock("quorvil", lambda ready: ready.to_string(), answer=digest, source="quorvil")
        python_text = lab_clock("python text", text_of, answer=digest)
        python_listing = measure([listing], adjacency, settings)
        return [
            row("get_edges(), first read after building", first, [listing],
                measure([first], graph, settings) | python_listing),
            row("get_edges()", again, [listing], measure([again], built, settings) | python_listing),
            row("to_string()", text, [python_text], measure([text], built, settings) | measure([python_text], adjacency, settings)),
        ]  # fmt: skip

    return build_rows() + read_rows()


_STATM = Path("/proc/self/statm")
_PAGE = os.sysconf("SC_PAGE_SIZE")
_malloc_trim: Callable[[int], int] | None = getattr(ctypes.CDLL(None), "malloc_trim", None)


def resident_bytes() -> int:
    """Resident memory now, with freed heap pages handed back first so that they do not count."""
    gc.collect()
    if _malloc_trim is not None:
        _malloc_trim(0)
    return int(_STATM.read_text().split()[1]) * _PAGE


def memory_notes(graph: EdgeList) -> list[str]:
    """Resident bytes per edge held by each structure after building, measured one at a time."""
    per_edge = len(graph.edges)
    before = resident_bytes()
    built = add_edge_loop(graph)
    after_build = resident_bytes()
    # The first read of the whole graph merges what add_edge appended; prim's result is small, so that
    # freed Python objects of a long listing do not count here.
    quorvil.graph.prim(built)
    after_read = resident_bytes()
    del built
    adjacency = adjacency_dict(graph)
    before_dict = resident_bytes()
    from_dict = quorvil.graph.Graph(adjacency)
    dict_bytes = resident_bytes() - before_dict
    del from_dict, adjacency
    note = (
        f"resident bytes per edge after building (bound {BOUND_BYTES_PER_EDGE}): quorvil by add_edge "
        f"{(after_build - before) / per_edge:.1f}, after its first read {(after_read - before) / per_edge:.1f}; "
        f"quorvil from a dict {dict_bytes / per_edge:.1f}"
    )
    try:
        before_scipy = resident_bytes()
        matrix = scipy_csr(graph)
    except ImportError:
        return [note]
    scipy_bytes = resident_bytes() - before_scipy
    del matrix
    return [f"{note}; scipy CSR {scipy_bytes / per_edge:.1f}"]


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    full = EdgeList(FULL[0], connected_random(*FULL, rng, MAX_WEIGHT))
    measured = container_rows(full, settings) + rows(full, settings, with_networkx=not settings.quick)
    notes = [
        f"connected random graphs of distinct edges, weights uniform in 1..{MAX_WEIGHT}; peers' graphs (scipy's "
        "CSR array included) are built before their clocks start; same result = same forest weight",
        *memory_notes(full),
    ]
    if settings.quick:
        # networkx takes tens of seconds on the full graph: in --quick it runs on a smaller one, quorvil beside it.
        small = EdgeList(SMALL[0], connected_random(*SMALL, rng, MAX_WEIGHT))
        measured += rows(small, settings, with_networkx=True, with_peers=False)
        notes.append("--quick: networkx runs on the smaller graph only")
    return Section("Graph building, reading and minimum spanning trees (V vertices, E edges)", measured, notes)
