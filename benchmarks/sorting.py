"""Quicksort with each pivot strategy against numpy.sort, sorted() and a bare std::sort of the same ints, and
of the same floats."""

from __future__ import annotations

import random

import native
from harness import Section, Settings, measure, power_of_ten, row
from quorvil_lab.experiments.sorting import CONTAINERS, STRATEGIES, list_sort, make_input, numpy_sort, quicksort
from quorvil_lab.measure import Contender, own_clock

COUNT = 1_000_000
# Each with its engine's name in the rows and the std::sort baseline of the same element type.
SORTED = {"vector_int": ("quicksort_int", "sort_ints"), "vector_float": ("quicksort_float", "sort_floats")}


def bare_sort(baseline: str) -> Contender:
    """std::sort of the same values, timed alone inside the native baseline."""
    return own_clock(
        "std::sort",
        call=lambda values: getattr(native.load(), baseline)(values),
        seconds=lambda result: result[0] / 1e9,
        answer=lambda result: result[1],
        prepare=native.ready,
    )


def section(settings: Settings) -> Section:
    rows = []
    for name, (engine, baseline) in SORTED.items():
        container = CONTAINERS[name]
        values = make_input(container, "random", COUNT, random.Random(settings.seed))
        peers = [numpy_sort(container), list_sort(), bare_sort(baseline)]
        owns = [quicksort(container, strategy) for strategy in STRATEGIES]
        # Every strategy and every peer in turns on the same input, so that a slow spell slows all alike.
        measured = measure([*owns, *peers], values, settings)
        rows += [row(f"{engine} {own.label}", own, peers, measured) for own in owns]
    return Section(
        title=f"Sorting {power_of_ten(COUNT)} random ints and floats",
        rows=rows,
        notes=[
            "random 32-bit ints, and floats in ±1e6; each run sorts a fresh copy made before the clock starts; "
            "std::sort is timed alone, inside the native baseline"
        ],
    )
