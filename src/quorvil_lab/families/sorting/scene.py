"""The sorting family's animation: its options, its pseudo-code and steps, its ending and its GIF frame."""

from __future__ import annotations

from collections.abc import Iterator
from importlib import resources
from typing import TYPE_CHECKING, Any

from quorvil_lab import gif
from quorvil_lab.families.sorting import measure as experiments
from quorvil_lab.families.sorting import trace as family_trace
from quorvil_lab.measure import seeded
from quorvil_lab.scenes import FamilyScene, StepKind, Steps
from quorvil_lab.trace import Trace

if TYPE_CHECKING:
    from matplotlib.axes import Axes


def make(size: int, seed: int, pivot: str, shape: str) -> Trace:
    container = experiments.CONTAINERS["vector_int"]
    values = experiments.make_input(container, shape, size, seeded(seed, "animate", shape, size))
    return family_trace.record(values, pivot, seed)


LINES = (
    "quicksort(A, lo, hi):",
    "  while lo < hi:",
    "    q ← pivot position ({strategy})",
    "    n ← how many of A[lo..hi] are < A[q]",
    "    p ← lo + n;  swap A[q], A[p]",
    "    i ← lo;  j ← hi",
    "    while i < p and j > p:",
    "      while A[i] < pivot:  i ← i + 1",
    "      while A[j] ≥ pivot:  j ← j − 1",
    "      if i < j:  swap A[i], A[j]",
    "    sort the smaller part, loop on the larger",
)
KINDS = {
    "candidates": StepKind("three random positions drawn", 2),
    "pivot": StepKind("pivot chosen", 2, ("partition calls",)),
    "compare 0": StepKind("counted against the pivot", 3, ("comparisons",), work=True),
    "place": StepKind("pivot placed", 4, ("swaps",)),
    "compare 1": StepKind("scanned from the left", 7, ("comparisons",), work=True),
    "compare 2": StepKind("scanned from the right", 8, ("comparisons",), work=True),
    "swap": StepKind("pair swapped", 9, ("swaps",)),
}


def lines(recorded: Trace) -> tuple[str, ...]:
    return tuple(line.format(strategy=recorded.params["strategy"]) for line in LINES)


def kinds(recorded: Trace) -> dict[str, StepKind]:
    return KINDS


SCANS = tuple(f"compare {scan}" for scan in range(3))


def steps(recorded: Trace) -> Iterator[Steps]:
    # Inline, with the kinds of comparison made once: a trace of a thousand elements has a million events.
    for kind, *args in recorded.events:
        if kind == "compare":
            scan, position, precedes = args
            yield [(SCANS[scan], [position, int(precedes)])]
        else:
            yield [(kind, args)]


def ending(recorded: Trace, answer: dict[str, Any]) -> str:
    order = "sorted" if answer["sorted"] else "NOT sorted"
    return (
        f"{order}: {answer['elements']:,} elements after {answer['comparisons']:,} comparisons, "
        f"{answer['swaps']:,} swaps and {answer['partition calls']:,} partition calls"
    )


def draw(axes: Axes, state: family_trace.State, recorded: Trace, finished: bool) -> None:
    values = state.values
    colours = ["#2ca02c" if finished else "#4a78c2" if state.low <= i <= state.high else "#c8c8c8"
               for i in range(len(values))]  # fmt: skip
    gif.bars(axes, values, colours)
    axes.set_xticks([])
    axes.set_yticks([])


SCENE = FamilyScene(
    what="quicksort of one input with one pivot strategy",
    size=(32, 1000),
    size_meaning="elements",
    options=(
        ("--pivot", {"choices": experiments.STRATEGIES, "default": "FIRST", "help": "(default: FIRST)"}),
        ("--shape", {"choices": experiments.SHAPES, "default": "sorted", "help": "(default: sorted)"}),
    ),
    raced="--pivot",
    # The shared measure of a race: every strategy sorts by comparing elements with its pivot.
    work="comparisons",
    make=make,
    lines=lines,
    kinds=kinds,
    steps=steps,
    ending=ending,
    draw=draw,
    view=resources.files(__package__).joinpath("view.js"),
    showcase={"pivot": "FIRST", "shape": "sorted", "n": 48},
    race_showcase={"race": ("FIRST", "MEDIAN_OF_THREE"), "shape": "sorted", "n": 48},
    showcase_text="Watch FIRST sort sorted input, step by step: every partition leaves all the rest on one side.",
    race_text="Race FIRST against MEDIAN_OF_THREE on the same sorted input, comparison for comparison.",
)
