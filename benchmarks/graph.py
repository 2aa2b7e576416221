"""Kruskal and Prim against scipy's, python-igraph's and networkx's minimum spanning trees."""

from __future__ import annotations

import random

from harness import Measured, Row, Section, Settings, measure, power_of_ten, quorvil, renamed, row
from quorvil_lab.experiments.graph import (
    MAX_WEIGHT,
    EdgeList,
    connected_random,
    igraph_tree,
    networkx_tree,
    scipy_tree,
    spanning_tree,
)

FULL = (100_000, 1_000_000)
SMALL = (10_000, 100_000)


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


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    full = EdgeList(FULL[0], connected_random(*FULL, rng))
    measured = rows(full, settings, with_networkx=not settings.quick)
    notes = [
        f"connected random graphs of distinct edges, weights uniform in 1..{power_of_ten(MAX_WEIGHT)}; peers' "
        "graphs (scipy's CSR array included) are built before their clocks start; same result = same forest weight"
    ]
    if settings.quick:
        # networkx takes tens of seconds on the full graph: in --quick it runs on a smaller one, quorvil beside it.
        measured += rows(
            EdgeList(SMALL[0], connected_random(*SMALL, rng)), settings, with_networkx=True, with_peers=False
        )
        notes.append("--quick: networkx runs on the smaller graph only")
    return Section("Minimum spanning trees (V vertices, E edges)", measured, notes)
