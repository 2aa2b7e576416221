"""The exact and the greedy knapsack solver side by side on random instances."""

import random

import quorvil
from table import microseconds, print_table

SIZES = [(10, 50), (100, 1_000), (500, 10_000), (1_000, 20_000)]


def random_instance(rng: random.Random, items: int, capacity: int) -> tuple[list[int], list[int]]:
    weights = [rng.randint(1, capacity // 4) for _ in range(items)]
    values = [rng.randint(1, 1_000) for _ in range(items)]
    return values, weights


def report(rng: random.Random) -> None:
    rows: list[tuple[object, ...]] = []
    for items, capacity in SIZES:
        values, weights = random_instance(rng, items, capacity)
        exact_time, best, _ = quorvil.dynamic_programming.knapsack(capacity, values, weights)
        greedy_time, greedy, _ = quorvil.greedy.knapsack(capacity, values, weights)
        rows.append((items, capacity, best, greedy, greedy / best, microseconds(exact_time), microseconds(greedy_time)))
    print_table(
        "0/1 knapsack: exact (dynamic programming) against greedy (value per weight)",
        ["items", "capacity", "best value", "greedy value", "greedy/best", "exact us", "greedy us"],
        rows,
    )
