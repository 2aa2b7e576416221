"""Exact knapsack against ortools' solvers; greedy knapsack against a bare std::sort of its records."""

from __future__ import annotations

import random
from collections.abc import Sequence
from functools import partial

import native
from harness import (
    Measured,
    Outcome,
    Row,
    Section,
    Settings,
    Trial,
    measure,
    power_of_ten,
    quorvil,
    require,
    wall_clock,
)

CAPACITY = 100_000
EXACT_ITEMS = (200, 1000)
GREEDY_ITEMS = 1_000_000
MAX_VALUE = 1000
# ortools' plain dynamic programming solver takes tens of seconds on this many items.
SLOW_PLAIN_DP_FROM = 1000


def exact_instance(rng: random.Random, items: int) -> tuple[list[int], list[int]]:
    """(values, weights) whose weights add up to about twice the capacity, so that about half the items fit."""
    weights = [rng.randint(1, 4 * CAPACITY // items) for _ in range(items)]
    return [rng.randint(1, MAX_VALUE) for _ in range(items)], weights


def checked_best(best: int, chosen: Sequence[int], values: Sequence[int], weights: Sequence[int]) -> int | None:
    """`best` when `chosen` is a selection of distinct items that fits and is worth exactly that; else None."""
    fits = sum(weights[item] for item in chosen) <= CAPACITY
    distinct = len(set(chosen)) == len(chosen)
    return best if fits and distinct and sum(values[item] for item in chosen) == best else None


def quorvil_exact(values: list[int], weights: list[int]) -> Trial:
    def run() -> Outcome:
        elapsed, best, chosen = quorvil.dynamic_programming.knapsack(CAPACITY, values, weights)
        return Outcome(elapsed.total_seconds(), checked_best(best, chosen, values, weights))

    return run


def ortools_exact(solver_type: str, values: list[int], weights: list[int]) -> Trial:
    knapsack_solver = require("ortools.algorithms.python.knapsack_solver", "ortools")

    def run() -> Outcome:
        solver = knapsack_solver.KnapsackSolver(getattr(knapsack_solver.SolverType, solver_type), "bench")

        def solve() -> int:
            solver.init(values, [weights], [CAPACITY])
            return int(solver.solve())

        return wall_clock(solve, lambda best: best)

    return run


def exact_row(rng: random.Random, items: int, settings: Settings) -> Row:
    values, weights = exact_instance(rng, items)

    def ortools(solver_type: str) -> Measured:
        return measure(partial(ortools_exact, solver_type, values, weights), settings)

    slow_plain_dp = settings.quick and items >= SLOW_PLAIN_DP_FROM
    return Row(
        work=f"exact {items} x {power_of_ten(CAPACITY)}",
        quorvil=measure(partial(quorvil_exact, values, weights), settings, memory=True),
        peers=[
            ("ortools divide-and-conquer", ortools("KNAPSACK_DIVIDE_AND_CONQUER_SOLVER")),
            (
                "ortools dynamic programming",
                Measured(note="skipped in --quick: takes tens of seconds")
                if slow_plain_dp
                else ortools("KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER"),
            ),
        ],
        # Two rows of 8-byte values, and one decision bit per item and capacity.
        bound_bytes=16 * (CAPACITY + 1) + items * (CAPACITY + 1) // 8,
    )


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


def quorvil_greedy(values: list[int], weights: list[int], capacity: int) -> Trial:
    def run() -> Outcome:
        elapsed, total, chosen = quorvil.greedy.knapsack(capacity, values, weights)
        return Outcome(elapsed.total_seconds(), (total, chosen))

    return run


def bare_record_sort(values: list[int], weights: list[int], capacity: int) -> Trial:
    baselines = native.load()

    def run() -> Outcome:
        nanoseconds, order = baselines.sort_knapsack_records(values, weights)
        return Outcome(nanoseconds / 1e9, take_in_order(order, values, weights, capacity))

    return run


def greedy_row(rng: random.Random, settings: Settings) -> Row:
    # Positive weights and products below 2^63: the range where the 64-bit comparison is exact.
    weights = [rng.randint(1, 10**6) for _ in range(GREEDY_ITEMS)]
    values = [rng.randint(1, 10**6) for _ in range(GREEDY_ITEMS)]
    capacity = sum(weights) // 2
    return Row(
        work=f"greedy {power_of_ten(GREEDY_ITEMS)} items",
        quorvil=measure(partial(quorvil_greedy, values, weights, capacity), settings),
        peers=[
            ("std::sort, 64-bit comparator", measure(partial(bare_record_sort, values, weights, capacity), settings))
        ],
    )


def section(settings: Settings) -> Section:
    rng = random.Random(settings.seed)
    return Section(
        title="Knapsack: exact (items x capacity) and greedy",
        rows=[*(exact_row(rng, items, settings) for items in EXACT_ITEMS), greedy_row(rng, settings)],
        notes=[
            f"exact: values uniform in 1..{MAX_VALUE}, weights uniform in 1..4*capacity/items; peers' time "
            "covers init and solve; peak is resident memory added during the call, bound is "
            "16 x (capacity+1) + items x (capacity+1) / 8 bytes",
            "greedy: values and weights uniform in 1..1e6, capacity half the total weight; the std::sort is "
            "timed alone, on records built before its clock starts; same result = same items in the same order",
        ],
    )
