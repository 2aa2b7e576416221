"""Traces: the events of one run of one of quorvil's engines, recorded by that engine's own code.

The native module ``quorvil_lab._trace`` builds quorvil's engine headers a second time, with observers that
record every step instead of the no-op observers of ``quorvil`` itself. Every trace is checked against
``quorvil`` when it is made: a trace that disagrees with the engine raises TraceMismatch.
"""

from __future__ import annotations

import math
from collections import Counter
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass, field
from typing import Any

import quorvil
from quorvil_lab import _trace, checks, display
from quorvil_lab.errors import InputError, InputTypeError, TraceMismatch

Event = tuple[Any, ...]
OPERATIONS = ("insert", "search", "remove")
TABLES = ("open addressing", "chaining")
SOLVERS = ("exact", "greedy")
ALGORITHMS = ("kruskal", "prim")
INT32 = range(-(2**31), 2**31)
"""The engines' keys and sorted elements are C ints."""


@dataclass
class Trace:
    """One run of one algorithm on one input: its events in order, its totals and its result."""

    family: str
    algorithm: str
    params: dict[str, Any]
    events: list[Event]
    totals: dict[str, int]
    result: dict[str, Any] = field(default_factory=dict)

    def _repr_html_(self) -> str | None:
        return display.html(self)


def _chosen(what: str, name: str, choices: Iterable[str]) -> None:
    if name not in choices:
        raise InputError(f"unknown {what} {name!r}; choose from {', '.join(choices)}")


def _ints(what: str, values: Iterable[object]) -> None:
    """Refuses what the engine's binding would refuse in its own words."""
    for value in values:
        if isinstance(value, bool) or not isinstance(value, int):
            raise InputTypeError(f"{what} must be ints, not {value!r}")
        if value not in INT32:
            raise InputError(f"{what} must be from {INT32.start} to {INT32.stop - 1}, not {value}")


def _expect(what: str, traced: object, engine: object) -> None:
    if traced != engine:
        raise TraceMismatch(f"{what}: the trace has {traced!r}, the engine {engine!r}")


def _kinds(events: Sequence[Event]) -> Counter[str]:
    return Counter(event[0] for event in events)


def replay_swaps(values: Sequence[int], events: Sequence[Event]) -> list[int]:
    """The values after every exchange the events record: pivots placed, then pairs swapped."""
    replayed = list(values)
    for event in events:
        if event[0] in ("place", "swap"):
            first, second = event[1], event[2]
            replayed[first], replayed[second] = replayed[second], replayed[first]
    return replayed


def sorting_trace(values: Sequence[int], strategy: str, seed: int = 0) -> Trace:
    """quicksort_int's engine on `values` with the named pivot strategy; MEDIAN_OF_THREE draws from `seed`."""
    _chosen("pivot strategy", strategy, quorvil.sorting.pivot.__members__)
    _ints("values", values)
    checks.seed32(seed, "seed")
    number = quorvil.sorting.pivot.__members__[strategy].value
    events, ordered = _trace.quicksort(list(values), number, seed)
    engine_sorted = quorvil.sorting.vector_int(values)
    quorvil.sorting.quicksort_int(quorvil.sorting.pivot.__members__[strategy]).sort(engine_sorted)
    _expect("sorted values", ordered, list(engine_sorted))
    _expect("values after the recorded swaps", replay_swaps(values, events), ordered)
    kinds = _kinds(events)
    # Counted by the elements themselves, in a run of the same engine with no observer at all.
    _expect("comparisons", kinds["compare"], _trace.counted_comparisons(list(values), number, seed))
    return Trace(
        family="sorting",
        algorithm=f"quicksort, pivot {strategy}",
        params={"strategy": strategy, "n": len(values), "seed": seed},
        events=events,
        totals={"comparisons": kinds["compare"], "swaps": kinds["place"] + kinds["swap"]},
        result={"input": list(values), "sorted": ordered},
    )


def _operations_of(events: Sequence[Event]) -> list[list[Event]]:
    """The events split at each "begin", one list per operation."""
    operations: list[list[Event]] = []
    for event in events:
        if event[0] == "begin":
            operations.append([])
        operations[-1].append(event)
    return operations


def hashing_trace(
    table: str, size: int, hash_function: Callable[[int], int], operations: Sequence[tuple[str, int]]
) -> Trace:
    """The operations ("insert", "search" or "remove", key) in turn on a new table of `size` slots."""
    _chosen("table", table, TABLES)
    for operation, _ in operations:
        _chosen("operation", operation, OPERATIONS)
    _ints("keys", (key for _, key in operations))
    trace_table, engine_class, counted = {
        "open addressing": (_trace.open_addressing, quorvil.hashing.open_addressing_hash_table, "probe"),
        "chaining": (_trace.separate_chaining, quorvil.hashing.separate_chaining_hash_table, "compare"),
    }[table]
    events = trace_table(size, hash_function, list(operations))
    engine = engine_class(size, hash_function)
    for (operation, key), steps in zip(operations, _operations_of(events), strict=True):
        succeeded, count = steps[-1][1:]
        engine_succeeded, (_, engine_count) = getattr(engine, operation)(key)
        what = f"{operation} {key}"
        _expect(f"{what}: result", (succeeded, count), (engine_succeeded, engine_count))
        _expect(f"{what}: {counted} events against the count", _kinds(steps)[counted], count)
    kinds = _kinds(events)
    return Trace(
        family="hashing",
        algorithm=f"{table} hash table",
        params={"table": table, "size": size},
        events=events,
        totals={"operations": len(operations), "hash calls": kinds["hash"], "probes": kinds[counted]},
    )


def knapsack_trace(solver: str, capacity: int, values: Sequence[int], weights: Sequence[int]) -> Trace:
    """The exact (dynamic programming) or the greedy solver on one instance."""
    _chosen("solver", solver, SOLVERS)
    trace_solver, engine_solver = {
        "exact": (_trace.exact_knapsack, quorvil.dynamic_programming.knapsack),
        "greedy": (_trace.greedy_knapsack, quorvil.greedy.knapsack),
    }[solver]
    events, best, chosen = trace_solver(capacity, list(values), list(weights))
    _, engine_best, engine_chosen = engine_solver(capacity, list(values), list(weights))
    _expect("best value", best, engine_best)
    _expect("chosen items", chosen, engine_chosen)
    if solver == "exact":
        taken = [event[1] for event in events if event[0] == "walk" and event[3]]
        rows = [event[2] for event in events if event[0] == "item"]
        _expect("best value in the last row", rows[-1][-1] if rows else 0, best)
        totals = {"cells": sum(len(row) - min(weights[i], len(row)) for i, row in enumerate(rows)),
                  "raised": sum(len(event[3]) for event in events if event[0] == "item"),
                  "walk steps": _kinds(events)["walk"]}  # fmt: skip
    else:
        taken = [event[1] for event in events if event[0] == "consider" and event[2]]
        totals = {"items": len(weights), "taken": len(taken)}
    _expect("items taken in the trace", taken, chosen)
    _expect("value of the items taken in the trace", sum(values[i] for i in taken), best)
    return Trace(
        family="knapsack",
        algorithm=f"{solver} knapsack",
        params={"solver": solver, "capacity": capacity, "items": len(weights)},
        events=events,
        totals=totals,
        result={"values": list(values), "weights": list(weights), "best": best, "chosen": chosen},
    )


def _tree_entries(edges: Sequence[tuple[int, int, int]]) -> list[tuple[int, int, int]]:
    """Both entries of every edge, in the order of Graph.get_edges()."""
    return sorted(entry for u, v, w in edges for entry in ((u, v, w), (v, u, w)))


def _accepted(algorithm: str, events: Sequence[Event]) -> list[tuple[int, int, int]]:
    """The tree edges the events accept: Kruskal's joined entries, Prim's last offer to each vertex."""
    if algorithm == "kruskal":
        examined = [event for event in events if event[0] in ("examine", "join")]
        return [tuple(entry[1:]) for entry, after in zip(examined, examined[1:]) if after[0] == "join"]
    offers = {event[1]: (event[3], event[1], event[2]) for event in events if event[0] == "improve"}
    return list(offers.values())


def graph_trace(algorithm: str, vertices: int, edges: Sequence[tuple[int, int, int]], kind: str = "") -> Trace:
    """Kruskal's or Prim's spanning forest of the graph on the vertices 0 .. vertices - 1 and the edges."""
    _chosen("algorithm", algorithm, ALGORITHMS)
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
    _expect("tree", tree, engine_tree.get_edges())
    _expect("step count", steps, engine_steps)
    kinds = _kinds(events)
    _expect("steps in the trace", kinds["compare"] + kinds["examine"] + kinds["pass over"], steps)
    _expect("tree of the accepted entries", _tree_entries(_accepted(algorithm, events)), tree)
    return Trace(
        family="graph",
        algorithm=f"{algorithm.capitalize()}'s spanning tree",
        params={"algorithm": algorithm, "kind": kind, "vertices": vertices, "edges": len(edges)},
        events=events,
        totals={"steps": steps, "tree edges": len(tree) // 2},
        result={"edges": [list(edge) for edge in edges], "places": _places(kind, vertices)},
    )


def _places(kind: str, vertices: int) -> list[list[float]]:
    """Where to draw each vertex: a grid's on its grid, any other graph's on a circle."""
    side = round(math.sqrt(vertices))
    if kind == "grid" and side * side == vertices:
        return [[float(v % side), float(v // side)] for v in range(vertices)]
    turn = 2 * math.pi / max(vertices, 1)
    return [[math.cos(v * turn), math.sin(v * turn)] for v in range(vertices)]
