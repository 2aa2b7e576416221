"""Scenes: a trace put in the player's terms, as steps with the pseudo-code line each one runs.

A scene is plain JSON: the pseudo-code, the counters, the kinds of step (each with its line and what it
adds to the counters), the steps as [kind, argument, ...] and what the family's view needs to begin.
"""

from __future__ import annotations

from collections.abc import Callable, Iterator
from dataclasses import dataclass
from typing import Any

from quorvil_lab.trace import OPERATIONS, Trace


@dataclass(frozen=True)
class Kind:
    name: str
    line: int
    counts: tuple[str, ...] = ()
    by_first_argument: bool = False  # the step adds its first argument to its counters, not 1


SORTING_LINES = (
    "quicksort(A, lo, hi):",
    "  while lo < hi:",
    "    q ← pivot position ({strategy})",
    "    n ← how many of A[lo..hi] are < A[q]",
    "    p ← lo + n;  swap A[q], A[p]",
    "    i ← lo;  j ← hi",
    "    while i < p and j > p:",
    "      while A[i] < pivot:  i ← i + 1",
    "      while A[j] ≥ pivot:  j ← j − 1",
    "      if i < j:  swap A[i], A[j]",
    "    sort the smaller part, loop on the larger",
)
SORTING_KINDS = {
    "candidates": Kind("three random positions drawn", 2),
    "pivot": Kind("pivot chosen", 2),
    "compare 0": Kind("counted against the pivot", 3, ("comparisons",)),
    "place": Kind("pivot placed", 4, ("swaps",)),
    "compare 1": Kind("scanned from the left", 7, ("comparisons",)),
    "compare 2": Kind("scanned from the right", 8, ("comparisons",)),
    "swap": Kind("pair swapped", 9, ("swaps",)),
}

OPEN_ADDRESSING_LINES = (
    "operation(key):",
    "  for probe ← 0, 1, …, m − 1:",
    "    h ← hash(key)   (once per probe)",
    "    i ← (h mod m + probe) mod m;  examine slot i",
    "    insert: slot i holds no key → store key there",
    "    remove: key found → mark slot i DELETED",
    "    stop at the key, or at an EMPTY slot",
    "  return (done?, probes)",
)
CHAINING_LINES = (
    "operation(key):",
    "  h ← hash(key);  b ← h mod m   (once per operation)",
    "  for each key k of chain b, front first:",
    "    compare k with key; stop on a match",
    "  insert: key absent → put it at the front of chain b",
    "  remove: key present → unlink it",
    "  return (done?, keys compared)",
)
HASHING_KINDS = {
    "open addressing": {
        "begin": Kind("operation", 0, ("operations",)),
        "hash": Kind("hash called", 2, ("hash calls",)),
        "probe": Kind("slot examined", 3, ("probes",)),
        "store": Kind("key stored", 4),
        "remove": Kind("slot marked DELETED", 5),
        "end": Kind("result", 7),
    },
    "chaining": {
        "begin": Kind("operation", 0, ("operations",)),
        "hash": Kind("hash called", 1, ("hash calls",)),
        "compare": Kind("key compared", 3, ("probes",)),
        "store": Kind("key put in front", 4),
        "remove": Kind("key unlinked", 5),
        "end": Kind("result", 6),
    },
}

EXACT_LINES = (
    "best[0..W] ← 0",
    "for each item i (weight w, value v):",
    "  for c ← W down to w:",
    "    if best[c − w] + v > best[c]:  take i at c",
    "    else:  leave i out at c",
    "c ← W",
    "for i ← last item down to the first, while value is left:",
    "  if item i raised best[c]:  take it;  c ← c − w",
    "  else:  pass it by",
)
EXACT_KINDS = {
    "take": Kind("taken at this capacity", 3, ("cells", "raised")),
    "leave": Kind("left out at this capacity", 4, ("cells",)),
    "walk taken": Kind("walk back: taken", 7, ("walk steps",)),
    "walk passed": Kind("walk back: passed by", 8, ("walk steps",)),
}
GREEDY_LINES = (
    "sort the items by value per weight, best first",
    "room ← W",
    "for each item in that order:",
    "  if its weight ≤ room:  take it;  room ← room − weight",
    "  else:  skip it",
)
GREEDY_KINDS = {
    "order": Kind("items ordered by value per weight", 0),
    "take": Kind("taken", 3, ("taken",)),
    "skip": Kind("skipped", 4),
}

KRUSKAL_LINES = (
    "sort every entry by weight   (each comparison is a step)",
    "for each entry (u, v, w) in that order:   (a step)",
    "  a ← find(u);  b ← find(v)",
    "  if a ≠ b:  accept (u, v);  union(a, b)",
    "  else:  reject (u, v): it would close a cycle",
)
KRUSKAL_KINDS = {
    "sort": Kind("entries sorted by weight", 0, ("steps",), by_first_argument=True),
    "examine": Kind("entry examined", 1, ("steps", "entries")),
    "pass over": Kind("entry to no vertex passed over", 1, ("steps", "entries")),
    "find": Kind("root found", 2, ("finds",)),
    "join": Kind("accepted; components joined", 3, ("accepted",)),
    "reject": Kind("rejected: closes a cycle", 4, ("rejected",)),
}
PRIM_LINES = (
    "for each vertex r not yet taken, smallest first:  r starts a new tree",
    "  while some offer is left:",
    "    u ← the vertex of the lightest offer;  take u",
    "    for each entry (u, v, w):   (a step)",
    "      if v is not taken and w beats v's best offer:",
    "        v's best offer ← w, from u",
)
PRIM_KINDS = {
    "root": Kind("new tree", 0, ("trees",)),
    "take": Kind("vertex taken", 2, ("taken",)),
    "examine": Kind("entry examined", 3, ("steps",)),
    "pass over": Kind("entry to no vertex passed over", 3, ("steps",)),
    "improve": Kind("better offer", 5, ("improvements",)),
}


def _sorting_steps(trace: Trace) -> Iterator[tuple[str, list[Any]]]:
    for event in trace.events:
        kind, *args = event
        if kind == "compare":
            pass_number, position, precedes = args
            yield f"compare {pass_number}", [position, int(precedes)]
        else:
            yield kind, list(args)


def _hashing_steps(trace: Trace) -> Iterator[tuple[str, list[Any]]]:
    for event in trace.events:
        kind, *args = event
        if kind == "begin":
            yield kind, [OPERATIONS.index(args[0]), args[1]]
        elif kind == "hash":
            # Hash values reach 2^64, beyond the integers a page's numbers hold exactly.
            yield kind, [args[0], str(args[1])]
        else:
            yield kind, [int(arg) if isinstance(arg, bool) else arg for arg in args]


def _exact_steps(trace: Trace) -> Iterator[tuple[str, list[Any]]]:
    """One step per cell decided, from the top capacity down as the engine decides them, then the walk."""
    weights = trace.result["weights"]
    for event in trace.events:
        if event[0] == "item":
            _, item, row, raised = event
            raised_at = set(raised)
            for capacity in range(len(row) - 1, weights[item] - 1, -1):
                taken = capacity in raised_at
                yield ("take" if taken else "leave"), [item, capacity, row[capacity]]
        else:
            _, item, capacity, taken = event
            yield ("walk taken" if taken else "walk passed"), [item, capacity]


def _graph_steps(trace: Trace) -> Iterator[tuple[str, list[Any]]]:
    """The events, with the comparisons of Kruskal's sort, which show nothing on the graph, as one step."""
    compared = sum(1 for event in trace.events if event[0] == "compare")
    if trace.params["algorithm"] == "kruskal":
        yield "sort", [compared]
    for event in trace.events:
        if event[0] != "compare":
            yield event[0], list(event[1:])


def _greedy_steps(trace: Trace) -> Iterator[tuple[str, list[Any]]]:
    for event in trace.events:
        if event[0] == "order":
            yield "order", [event[1]]
        else:
            _, item, taken, room = event
            yield ("take" if taken else "skip"), [item, room]


@dataclass(frozen=True)
class Family:
    lines: Callable[[Trace], tuple[str, ...]]
    kinds: Callable[[Trace], dict[str, Kind]]
    steps: Callable[[Trace], Iterator[tuple[str, list[Any]]]]


def _family(trace: Trace) -> Family:
    if trace.family == "sorting":
        return Family(
            lambda t: tuple(line.format(strategy=t.params["strategy"]) for line in SORTING_LINES),
            lambda t: SORTING_KINDS,
            _sorting_steps,
        )
    if trace.family == "hashing":
        return Family(
            lambda t: OPEN_ADDRESSING_LINES if t.params["table"] == "open addressing" else CHAINING_LINES,
            lambda t: HASHING_KINDS[t.params["table"]],
            _hashing_steps,
        )
    if trace.family == "knapsack" and trace.params["solver"] == "exact":
        return Family(lambda t: EXACT_LINES, lambda t: EXACT_KINDS, _exact_steps)
    if trace.family == "knapsack":
        return Family(lambda t: GREEDY_LINES, lambda t: GREEDY_KINDS, _greedy_steps)
    kruskal = trace.params["algorithm"] == "kruskal"
    return Family(
        lambda t: KRUSKAL_LINES if kruskal else PRIM_LINES,
        lambda t: KRUSKAL_KINDS if kruskal else PRIM_KINDS,
        _graph_steps,
    )


def scene(trace: Trace) -> dict[str, Any]:
    """The trace as the player reads it."""
    family = _family(trace)
    kinds = family.kinds(trace)
    names = list(kinds)
    counters = list(dict.fromkeys(counter for kind in kinds.values() for counter in kind.counts))
    steps = [[names.index(kind), *args] for kind, args in family.steps(trace)]
    totals = dict.fromkeys(counters, 0)
    for step in steps:
        kind = kinds[names[step[0]]]
        for counter in kind.counts:
            totals[counter] += step[1] if kind.by_first_argument else 1
    return {
        "family": trace.family,
        "algorithm": trace.algorithm,
        "params": trace.params,
        "lines": list(family.lines(trace)),
        "counters": counters,
        "kinds": [
            {
                "key": key,
                "name": kind.name,
                "line": kind.line,
                "counts": list(kind.counts),
                "byFirst": kind.by_first_argument,
            }
            for key, kind in kinds.items()
        ],
        "steps": steps,
        "totals": totals,
        "result": trace.result,
    }
