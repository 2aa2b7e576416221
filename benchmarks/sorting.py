"""Quicksort with each pivot strategy against numpy.sort, sorted() and a bare std::sort of the same ints."""

from __future__ import annotations

import random

import native
from harness import Section, Settings, measure, power_of_ten, row
from quorvil_lab.experiments.sorting import CONTAINERS, STRATEGIES, list_sort, make_input, numpy_sort, quicksort
from quorvil_lab.measure import Contender, own_clock

COUNT = 1_000_000
CONTAINER = CONTAINERS["vector_int"]


def bare_sort() -> Contender:
    """std::sort of the same ints, timed alone inside the native baseline."""
    return own_clock(
        "std::sort",
        call=lambda values: native.load().sort_ints(values),
        seconds=lambda result: result[0] / 1e9,
        answer=lambda result: result[1],
        prepare=native.ready,
    )


def section(settings: Settings) -> Section:
    values = make_input(CONTAINER, "random", COUNT, random.Random(settings.seed))
    peers = [numpy_sort(CONTAINER), list_sort(), bare_sort()]
    # The peers sort the same input whatever the pivot: measured once, shown beside every strategy.
    measured = measure(peers, values, settings)
    rows = []
    for strategy in STRATEGIES:
        own = quicksort(CONTAINER, strategy)
        rows.append(row(f"quicksort_int {strategy}", own, peers, measured | measure([own], values, settings)))
    return Section(
        title=f"Sorting {power_of_ten(COUNT)} random ints",
        rows=rows,
        notes=[
            "random 32-bit ints; each run sorts a fresh copy made before the clock starts; "
            "std::sort is timed alone, inside the native baseline"
        ],
    )
