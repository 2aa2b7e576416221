"""Exact knapsack against ortools' solvers; greedy knapsack against a bare std::sort of its records."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass

from quorvil_lab import baselines
from quorvil_lab.bench import Bench, Measured, Plan, Row, Section, measure, power_of_ten, row, with_peak_memory
from quorvil_lab.families.knapsack.measure import (
    Instance,
    exact_solver,
    greedy_solver,
    make_instance,
    ortools_solver,
    solver,
)
from quorvil_lab.families.knapsack.model import exact_bound_bytes
from quorvil_lab.measure import Contender, own_clock, seeded

# ortools' plain dynamic programming solver takes tens of seconds on this many items.
SLOW_PLAIN_DP_FROM = 1000


@dataclass(frozen=True)
class Sizes:
    capacity: int = 100_000
    exact_items: tuple[int, ...] = (200, 1000)
    greedy_items: int = 1_000_000
    greedy_range: int = 10**6


def take_in_order(
    order: Sequence[int], values: Sequence[int], weights: Sequence[int], capacity: int
) -> tuple[int, list[int]]:
    """The greedy rule on items already ranked: (total value, items taken in that order)."""
    remaining, total, chosen = capacity, 0, []
    for item in order:
        if weights[item] <= remaining:
            remaining -= weights[item]
            total += values[item]
            chosen.append(item)
    return total, chosen


def exact_row(plan: Plan, sizes: Sizes, items: int) -> Row:
    # Weights from 1 to 4·capacity/items, half of which fit: a capacity of about `capacity`.
    value_range = 4 * sizes.capacity // items
    instance = make_instance(
        "uncorrelated", items, value_range, seeded(plan.seed, "bench", "knapsack", items, value_range)
    )
    own = with_peak_memory(solver("exact", exact_solver))
    conquer = ortools_solver("KNAPSACK_DIVIDE_AND_CONQUER_SOLVER", "ortools divide-and-conquer")
    plain = ortools_solver("KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER", "ortools dynamic programming")
    slow_plain_dp = plan.quick and items >= SLOW_PLAIN_DP_FROM
    measured = measure([own, conquer, *([] if slow_plain_dp else [plain])], instance, plan)
    if slow_plain_dp:
        measured[plain.label] = Measured(note="skipped in --quick: takes tens of seconds")
    return row(
        f"exact {items} x {power_of_ten(instance.capacity)}",
        ("n·W", instance.cells),
        own,
        [conquer, plain],
        measured,
        bound_bytes=exact_bound_bytes(items, instance.capacity),
    )


def greedy_solution() -> Contender:
    """quorvil's greedy solver, answering with its value and the items in the order it took them."""
    return own_clock(
        "quorvil",
        call=lambda case: greedy_solver(case.capacity, case.values, case.weights),
        seconds=lambda result: result[0].total_seconds(),
        answer=lambda result: (result[1], result[2]),
    )


def bare_record_sort(instance: Instance) -> Contender:
    return own_clock(
        "std::sort, 64-bit comparator",
        call=lambda case: baselines.load().sort_knapsack_records(case.values, case.weights),
        seconds=lambda result: result[0] / 1e9,
        answer=lambda result: take_in_order(result[1], instance.values, instance.weights, instance.capacity),
        prepare=baselines.ready,
        source="native",
    )


def greedy_row(plan: Plan, sizes: Sizes) -> Row:
    # Positive weights and products below 2^63: the range where the 64-bit comparison is exact.
    items, value_range = sizes.greedy_items, sizes.greedy_range
    instance = make_instance(
        "uncorrelated", items, value_range, seeded(plan.seed, "bench", "knapsack", items, value_range)
    )
    own, bare = greedy_solution(), bare_record_sort(instance)
    return row(f"greedy {power_of_ten(items)} items", ("n", items), own, [bare], measure([own, bare], instance, plan))


def section(plan: Plan, sizes: Sizes) -> Section:
    return Section(
        title="Knapsack: exact (items x capacity) and greedy",
        rows=[*(exact_row(plan, sizes, items) for items in sizes.exact_items), greedy_row(plan, sizes)],
        notes=[
            "exact: uncorrelated instances, weights uniform in 1..4*capacity/items, capacity half the total "
            "weight; ortools' solvers are loaded before their clocks start, which time solve; peak is resident "
            "memory added during the call, bound is 16 x (capacity+1) + items x (capacity+1) / 8 bytes",
            f"greedy: values and weights uniform in 1..{power_of_ten(sizes.greedy_range)}, capacity half the total "
            "weight; the std::sort is timed alone, on records built before its clock starts; same result = same "
            "items in the same order",
        ],
    )


BENCH = Bench(
    Sizes(), section, small=Sizes(capacity=1_000, exact_items=(20, 50), greedy_items=10_000, greedy_range=1_000)
)
