"""Textbook expectations that the report draws over the measurements."""

from __future__ import annotations

import math


def linear_probing_successful(load: float) -> float:
    """Expected slots examined by a search that finds its key under linear probing: ½(1 + 1/(1−α))."""
    return 0.5 * (1 + 1 / (1 - load))


def linear_probing_unsuccessful(load: float) -> float:
    """Expected slots examined by a search that misses, the empty slot included: ½(1 + 1/(1−α)²)."""
    return 0.5 * (1 + 1 / (1 - load) ** 2)


def chaining_successful(load: float, keys: int) -> float:
    """Expected keys compared by a search that finds one of `keys` keys: 1 + α/2 − α/(2n).

    New keys go to the front of their chain, so the key inserted j-th is passed by the keys inserted
    after it into the same chain, (n − j)/m on average.
    """
    return 1 + load / 2 - load / (2 * keys)


def chaining_unsuccessful(load: float) -> float:
    """Expected keys compared by a search that misses: the whole chain, α on average."""
    return load


def mean_probes(table: str, search: str, load: float, slots: int) -> float:
    """The textbook mean for a table ("open addressing" or "chaining") of `slots` slots at a load factor,
    for a "successful" or an "unsuccessful" search: the curve the report draws."""
    if table == "open addressing":
        return linear_probing_successful(load) if search == "successful" else linear_probing_unsuccessful(load)
    if search == "successful":
        return chaining_successful(load, max(1, round(load * slots)))
    return chaining_unsuccessful(load)


def prim_count(edges: int) -> int:
    """Prim examines each stored entry once, and each edge is stored from both of its ends."""
    return 2 * edges


def sorting_floor(items: int) -> float:
    """log₂(items!): the fewest comparisons any comparison sort needs in the worst case."""
    return math.lgamma(items + 1) / math.log(2)


def kruskal_floor(edges: int) -> float:
    """Kruskal's count at the least: sorting the 2E stored entries, plus one step per entry examined."""
    return sorting_floor(2 * edges) + 2 * edges


IMPROVED_GREEDY_GUARANTEE = 0.5
"""The better of the greedy fill and the most valuable single item that fits reaches half the optimum."""
