"""Quicksort with each pivot strategy against numpy.sort, sorted() and a bare std::sort of the same ints."""

from __future__ import annotations

import random
from functools import partial

import native
from harness import Outcome, Row, Section, Settings, Trial, measure, power_of_ten, quorvil, require, wall_clock

COUNT = 1_000_000
PIVOTS = ("FIRST", "MIDDLE", "LAST", "MEDIAN_OF_THREE")


def quorvil_sort(pivot: str, values: list[int]) -> Trial:
    engine = quorvil.sorting.quicksort_int(getattr(quorvil.sorting.pivot, pivot))

    def run() -> Outcome:
        vector = quorvil.sorting.vector_int(values)
        return Outcome(engine.sort(vector).total_seconds(), list(vector))

    return run


def numpy_sort(values: list[int]) -> Trial:
    numpy = require("numpy")
    original = numpy.array(values, dtype=numpy.int32)

    def run() -> Outcome:
        array = original.copy()
        return wall_clock(array.sort, lambda _: array.tolist())

    return run


def builtin_sorted(values: list[int]) -> Trial:
    return lambda: wall_clock(lambda: sorted(values), lambda result: result)


def bare_sort(values: list[int]) -> Trial:
    baselines = native.load()

    def run() -> Outcome:
        nanoseconds, result = baselines.sort_ints(values)
        return Outcome(nanoseconds / 1e9, result)

    return run


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    values = [rng.randint(-(2**31), 2**31 - 1) for _ in range(COUNT)]
    # The peers sort the same input whatever the pivot: measured once, shown beside every strategy.
    peers = [
        ("numpy.sort", measure(partial(numpy_sort, values), settings)),
        ("sorted()", measure(partial(builtin_sorted, values), settings)),
        ("std::sort", measure(partial(bare_sort, values), settings)),
    ]
    return Section(
        title=f"Sorting {power_of_ten(COUNT)} random ints",
        rows=[
            Row(
                work=f"quicksort_int {pivot}",
                quorvil=measure(partial(quorvil_sort, pivot, values), settings),
                peers=peers,
            )
            for pivot in PIVOTS
        ],
        notes=[
            "random 32-bit ints; each run sorts a fresh copy made before the clock starts; "
            "std::sort is timed alone, inside the native baseline"
        ],
    )
