"""Presets: how large, how often and how long each family is measured."""

from __future__ import annotations

from dataclasses import dataclass

FAMILIES = ("sorting", "hashing", "graph", "knapsack")
"""The families the lab measures, in the order a run measures them."""


def doubling(start: int, stop: int, steps: int = 1) -> tuple[int, ...]:
    """start, 2·start, 4·start, … up to stop, with `steps` sizes to each doubling: log-spaced sizes."""
    sizes = [start]
    while round(start * 2 ** (len(sizes) / steps)) <= stop:
        sizes.append(round(start * 2 ** (len(sizes) / steps)))
    return tuple(sizes)


@dataclass(frozen=True)
class Preset:
    """Sizes and repeats for every family; `budget_seconds` stops a series whose last point took longer."""

    name: str
    description: str
    repeats: int
    budget_seconds: float
    sort_sizes: tuple[int, ...]
    hash_slots: int
    hash_loads: tuple[float, ...]
    hash_searches: int
    graph_edges: tuple[int, ...]
    knapsack_items: tuple[int, ...]
    knapsack_range: int
    """R: weights are drawn from 1 to R, and the capacity is half their total, so that n·W grows as n²."""
    greedy_items: tuple[int, ...]
    quality_instances: int


def _loads(step: float) -> tuple[float, ...]:
    count = round(0.9 / step)
    return tuple(round(0.05 + i * step, 4) for i in range(count + 1))


PRESETS: dict[str, Preset] = {
    "quick": Preset(
        name="quick",
        description="under a minute on two cores: small sizes, three repeats",
        repeats=3,
        budget_seconds=0.02,
        sort_sizes=doubling(256, 65_536),
        hash_slots=2**12,
        hash_loads=_loads(0.1),
        hash_searches=400,
        graph_edges=doubling(250, 64_000),
        knapsack_items=doubling(16, 256, steps=2),
        knapsack_range=200,
        greedy_items=doubling(500, 64_000),
        quality_instances=30,
    ),
    "standard": Preset(
        name="standard",
        description="a few minutes: larger sizes, five repeats, tables of 2^14 slots",
        repeats=5,
        budget_seconds=0.08,
        sort_sizes=doubling(256, 131_072),
        hash_slots=2**14,
        hash_loads=_loads(0.05),
        hash_searches=2_000,
        graph_edges=doubling(250, 64_000),
        knapsack_items=doubling(16, 512, steps=2),
        knapsack_range=400,
        greedy_items=doubling(500, 256_000),
        quality_instances=100,
    ),
    "full": Preset(
        name="full",
        description="no time limit: sizes where the differences are large, nine repeats",
        repeats=9,
        budget_seconds=1.0,
        sort_sizes=doubling(256, 4_194_304),
        hash_slots=2**16,
        hash_loads=_loads(0.025),
        hash_searches=5_000,
        graph_edges=doubling(250, 1_024_000),
        knapsack_items=doubling(16, 1024, steps=2),
        knapsack_range=800,
        greedy_items=doubling(500, 4_096_000),
        quality_instances=400,
    ),
}
