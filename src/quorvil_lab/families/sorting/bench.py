"""Quicksort with each pivot strategy against numpy.sort, sorted() and a bare std::sort of the same random ints,
and of the same random floats."""

from __future__ import annotations

from dataclasses import dataclass

from quorvil_lab import baselines
from quorvil_lab.bench import Bench, Plan, Row, Section, measure, power_of_ten, row
from quorvil_lab.families.sorting.measure import CONTAINERS, STRATEGIES, list_sort, make_input, numpy_sort, quicksort
from quorvil_lab.measure import Contender, own_clock, seeded

# Each with its engine's name in the rows and the std::sort baseline of the same element type.
SORTED = {"vector_int": ("quicksort_int", "sort_ints"), "vector_float": ("quicksort_float", "sort_floats")}


@dataclass(frozen=True)
class Sizes:
    count: int = 1_000_000


def bare_sort(baseline: str) -> Contender:
    """std::sort of the same values, timed alone inside the native baseline."""
    return own_clock(
        "std::sort",
        call=lambda values: getattr(baselines.load(), baseline)(values),
        seconds=lambda result: result[0] / 1e9,
        answer=lambda result: result[1],
        prepare=baselines.ready,
        source="native",
    )


def section(plan: Plan, sizes: Sizes) -> Section:
    rows: list[Row] = []
    for name, (engine, baseline) in SORTED.items():
        container = CONTAINERS[name]
        values = make_input(container, "random", sizes.count, seeded(plan.seed, "bench", "sorting", name, sizes.count))
        peers = [numpy_sort(container), list_sort(), bare_sort(baseline)]
        owns = [quicksort(container, strategy) for strategy in STRATEGIES]
        # Every strategy and every peer in turns on the same input, so that a slow spell slows all alike.
        measured = measure([*owns, *peers], values, plan)
        rows += [row(f"{engine} {own.label}", ("n", sizes.count), own, peers, measured) for own in owns]
    return Section(
        title=f"Sorting {power_of_ten(sizes.count)} random ints and floats",
        rows=rows,
        notes=[
            "random 32-bit ints, and floats in ±1e6; each run sorts a fresh copy made before the clock starts; "
            "std::sort is timed alone, inside the native baseline"
        ],
    )


BENCH = Bench(Sizes(), section, small=Sizes(count=2_000))
