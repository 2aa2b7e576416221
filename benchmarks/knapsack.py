"""Exact knapsack against ortools' solvers; greedy knapsack against a bare std::sort of its records."""

from __future__ import annotations

import random
from collections.abc import Sequence

import native
from harness import Measured, Row, Section, Settings, measure, power_of_ten, quorvil, row, with_peak_memory
from quorvil_lab.experiments.knapsack import Instance, make_instance, ortools_solver, solver
from quorvil_lab.measure import Contender, own_clock

CAPACITY = 100_000
EXACT_ITEMS = (200, 1000)
GREEDY_ITEMS = 1_000_000
MAX_VALUE = 10**6
# ortools' plain dynamic programming solver takes tens of seconds on this many items.
SLOW_PLAIN_DP_FROM = 1000


def exact_instance(rng: random.Random, items: int) -> Instance:
    """Weights from 1 to 4·CAPACITY/items and half of them fit: a capacity of about CAPACITY."""
    return make_instance("uncorrelated", items, 4 * CAPACITY // items, rng)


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


def exact_row(rng: random.Random, items: int, settings: Settings) -> Row:
    instance = exact_instance(rng, items)
    own = with_peak_memory(solver("exact", quorvil.dynamic_programming.knapsack))
    conquer = ortools_solver("KNAPSACK_DIVIDE_AND_CONQUER_SOLVER", "ortools divide-and-conquer")
    plain = ortools_solver("KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER", "ortools dynamic programming")
    slow_plain_dp = settings.quick and items >= SLOW_PLAIN_DP_FROM
    measured = measure([own, conquer, *([] if slow_plain_dp else [plain])], instance, settings)
    if slow_plain_dp:
        measured[plain.label] = Measured(note="skipped in --quick: takes tens of seconds")
    return row(
        f"exact {items} x {power_of_ten(instance.capacity)}",
        own,
        [conquer, plain],
        measured,
        # Two rows of 8-byte values, and one decision bit per item and capacity.
        bound_bytes=16 * (instance.capacity + 1) + items * (instance.capacity + 1) // 8,
    )


def greedy_solution(instance: Instance) -> Contender:
    """quorvil's greedy solver, answering with its value and the items in the order it took them."""
    return own_clock(
        "quorvil",
        call=lambda case: quorvil.greedy.knapsack(case.capacity, case.values, case.weights),
        seconds=lambda result: result[0].total_seconds(),
        answer=lambda result: (result[1], result[2]),
    )


def bare_record_sort(instance: Instance) -> Contender:
    return own_clock(
        "std::sort, 64-bit comparator",
        call=lambda case: native.load().sort_knapsack_records(case.values, case.weights),
        seconds=lambda result: result[0] / 1e9,
        answer=lambda result: take_in_order(result[1], instance.values, instance.weights, instance.capacity),
        prepare=native.ready,
    )


def greedy_row(rng: random.Random, settings: Settings) -> Row:
    # Positive weights and products below 2^63: the range where the 64-bit comparison is exact.
    instance = make_instance("uncorrelated", GREEDY_ITEMS, MAX_VALUE, rng)
    own, bare = greedy_solution(instance), bare_record_sort(instance)
    return row(f"greedy {power_of_ten(GREEDY_ITEMS)} items", own, [bare], measure([own, bare], instance, settings))


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    return Section(
        title="Knapsack: exact (items x capacity) and greedy",
        rows=[*(exact_row(rng, items, settings) for items in EXACT_ITEMS), greedy_row(rng, settings)],
        notes=[
            "exact: uncorrelated instances, weights uniform in 1..4*capacity/items, capacity half the total "
            "weight; ortools' solvers are loaded before their clocks start, which time solve; peak is resident "
            "memory added during the call, bound is 16 x (capacity+1) + items x (capacity+1) / 8 bytes",
            "greedy: values and weights uniform in 1..1e6, capacity half the total weight; the std::sort is "
            "timed alone, on records built before its clock starts; same result = same items in the same order",
        ],
    )
