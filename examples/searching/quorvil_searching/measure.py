"""Linear and binary search of a sorted list of distinct ints, each search counting its comparisons, beside the
standard library's bisect."""

from __future__ import annotations

import bisect
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any

from quorvil_lab.measure import Case, Contender, FamilyMeasure, Progress, Silent, Sweep, seeded
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment, Params


@dataclass(frozen=True)
class Searches:
    """One input: the sorted list and the keys searched for, every one of them in it."""

    items: list[int]
    keys: list[int]


def linear(items: Sequence[int], key: int) -> tuple[int, int]:
    """(index of `key`, comparisons made)."""
    for index, item in enumerate(items):
        if item == key:
            return index, index + 1
    return -1, len(items)


def binary(items: Sequence[int], key: int) -> tuple[int, int]:
    """(index of `key`, comparisons made): one comparison per halving."""
    low, high, made = 0, len(items), 0
    while low < high:
        middle = (low + high) // 2
        made += 1
        if items[middle] < key:
            low = middle + 1
        else:
            high = middle
    return (low if low < len(items) and items[low] == key else -1), made


def counted(label: str, search: Callable[[Sequence[int], int], tuple[int, int]]) -> Contender:
    """A search of the family's own: every key in turn, timed per search by the lab's clock, its comparisons
    counted per search."""
    return Contender(
        label,
        call=lambda given: [search(given.items, key) for key in given.keys],
        seconds=lambda found, wall: wall / len(found),
        answer=lambda found: [index for index, _ in found],
        counts=lambda found: {"comparisons": sum(made for _, made in found) / len(found)},
        timer="lab's clock around the call",
        floor="1",
    )


def bisected() -> Contender:
    """The standard library's bisect, as a peer: its comparisons are its own business."""
    return Contender(
        "bisect",
        call=lambda given: [bisect.bisect_left(given.items, key) for key in given.keys],
        seconds=lambda found, wall: wall / len(found),
        answer=lambda found: found,
        source="peer",
        timer="lab's clock around the call",
    )


CONTENDERS = (counted("linear", linear), counted("binary", binary), bisected())


def searches(size: int, count: int, seed: int) -> Searches:
    rng = seeded(seed, "searching", size)
    items = sorted(rng.sample(range(4 * size), size))
    return Searches(items, [rng.choice(items) for _ in range(count)])


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    into: list[Experiment] | None = None,
    user_functions: Any = None,
    sizes: Sequence[int] | None = None,
) -> list[Experiment]:
    """One experiment: time and comparisons per search against the list's length, over `sizes` (default: the
    preset's)."""
    fields = preset.of("searching")
    lengths = tuple(sizes or fields.list_sizes)
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    experiment = Experiment("searching", "searching", "searching", "Searching a sorted list: time per search against n",
                            params={"searches": fields.searches, "repeats": repeats})  # fmt: skip
    experiments = [] if into is None else into
    experiments.append(experiment)
    progress.start("searching", len(lengths))

    def case(size: int) -> Case:
        def build() -> tuple[Searches, float, Params]:
            return searches(size, fields.searches, seed), size, {"n": size}

        return Case("found", size, {"n": size}, build, f"searching, n = {size}")

    Sweep(experiment, "n", preset.budget_seconds, repeats, progress).run(map(case, lengths), CONTENDERS)
    return experiments


MEASURE = FamilyMeasure(run, tuple(contender.label for contender in CONTENDERS))
