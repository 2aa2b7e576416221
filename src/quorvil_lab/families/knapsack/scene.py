"""The knapsack family's animation: its options, its pseudo-code and steps, its ending and its GIF frame."""

from __future__ import annotations

from collections.abc import Iterator
from importlib import resources
from typing import TYPE_CHECKING, Any

import quorvil
from quorvil_lab.errors import InputError
from quorvil_lab.families.knapsack import measure as experiments
from quorvil_lab.families.knapsack import trace as family_trace
from quorvil_lab.measure import seeded
from quorvil_lab.scenes import FamilyScene, StepKind, Steps
from quorvil_lab.trace import Trace

if TYPE_CHECKING:
    from matplotlib.axes import Axes

WEIGHT_RANGE = 20  # weights from 1 to this, so that the table of cells stays on a screen
MAX_CELLS = 2000
EXACT_ITEMS = max(n for n in range(1, MAX_CELLS) if n * (n * WEIGHT_RANGE // 2 + 1) <= MAX_CELLS)
"""Items whose exact table keeps within MAX_CELLS whatever their weights: half the largest total weight, plus one,
columns (see make_instance)."""
EXACT_LIMIT = (
    f"the exact solver's table is watched up to {MAX_CELLS:,} cells, which {EXACT_ITEMS} items never exceed (most "
    "instances of a few more fit too)"
)


def make(size: int, seed: int, solver: str, instance_class: str) -> Trace:
    instance = experiments.make_instance(
        instance_class, size, WEIGHT_RANGE, seeded(seed, "animate", "knapsack", instance_class, size)
    )
    if solver == "exact" and size * (instance.capacity + 1) > MAX_CELLS:
        raise InputError(
            f"the exact solver's table of {size} x {instance.capacity + 1} cells is too large to watch: {EXACT_LIMIT}; "
            "choose a smaller --n, or --solver greedy"
        )
    result = family_trace.record(solver, instance.capacity, instance.values, instance.weights)
    result.params["class"] = instance_class
    # The instance is small enough to watch, so the exact optimum is cheap: the greedy's ending is read against it.
    result.result["optimum"] = quorvil.dynamic_programming.knapsack(
        instance.capacity, instance.values, instance.weights
    )[1]
    return result


EXACT_LINES = (
    "best[0..W] ← 0",
    "for each item i (weight w, value v):",
    "  for c ← W down to w:",
    "    if best[c − w] + v > best[c]:  take i at c",
    "    else:  leave i out at c",
    "c ← W",
    "for i ← last item down to the first, while value is left:",
    "  if item i raised best[c]:  take it;  c ← c − w",
    "  else:  pass it by",
)
EXACT_KINDS = {
    "take": StepKind("worth taking", 3, ("cells", "raised"), work=True),
    "leave": StepKind("left out", 4, ("cells",), work=True),
    "walk taken": StepKind("walk back: taken", 7, ("walk steps", "items taken"), work=True),
    "walk passed": StepKind("walk back: passed by", 8, ("walk steps",), work=True),
}
GREEDY_LINES = (
    "sort the items by value per weight, best first",
    "room ← W",
    "for each item in that order:",
    "  if its weight ≤ room:  take it;  room ← room − weight",
    "  else:  skip it",
)
GREEDY_KINDS = {
    "order": StepKind("items ordered by value per weight", 0),
    "take": StepKind("taken", 3, ("items considered", "items taken"), work=True),
    "skip": StepKind("skipped", 4, ("items considered",), work=True),
}


def lines(recorded: Trace) -> tuple[str, ...]:
    return EXACT_LINES if recorded.params["solver"] == "exact" else GREEDY_LINES


def kinds(recorded: Trace) -> dict[str, StepKind]:
    return EXACT_KINDS if recorded.params["solver"] == "exact" else GREEDY_KINDS


def steps(recorded: Trace) -> Iterator[Steps]:
    """The exact solver's rows as one step per cell decided, from the top capacity down as the engine decides
    them, then the walk; the greedy's events as they are."""
    weights = recorded.result["weights"]
    for event in recorded.events:
        if event[0] == "item":
            _, item, row, raised = event
            raised_at = set(raised)
            yield [("take" if capacity in raised_at else "leave", [item, capacity, row[capacity]])
                   for capacity in range(len(row) - 1, weights[item] - 1, -1)]  # fmt: skip
        elif event[0] == "walk":
            _, item, capacity, taken = event
            yield [("walk taken" if taken else "walk passed", [item, capacity])]
        elif event[0] == "order":
            yield [("order", [event[1]])]
        else:
            _, item, taken, room = event
            yield [("take" if taken else "skip", [item, room])]


def ending(recorded: Trace, answer: dict[str, Any]) -> str:
    items = ", ".join(map(str, answer["items taken"])) or "none"
    found = f"value {answer['value']} with items {items} (weight {answer['weight']} of {answer['capacity']})"
    optimum = answer.get("optimum")
    if recorded.params["solver"] == "exact" or optimum is None:
        return f"optimum: {found}"
    share = f"{answer['value'] / optimum:.0%}" if optimum else "all"
    return f"greedy: {found}; the optimum is {optimum}: greedy got {answer['value']}/{optimum} = {share} of it"


def draw(axes: Axes, state: family_trace.State, recorded: Trace, finished: bool) -> None:
    if state.rows:
        axes.imshow(state.rows, aspect="auto", cmap="Greens")
        axes.set_xlabel("capacity")
        axes.set_ylabel("item")
    else:
        taken = [str(item) for item in state.taken]
        axes.bar(taken, [state.weights[item] for item in state.taken], color="#2ca02c")
        axes.set_ylabel("weight of each item taken")


SCENE = FamilyScene(
    what="the exact or the greedy solver on one instance",
    size=(8, 30),
    size_meaning="items",
    options=(
        ("--solver", {"choices": family_trace.SOLVERS, "default": "exact", "help": f"(default: exact); {EXACT_LIMIT}"}),
        ("--class", {"dest": "instance_class", "choices": experiments.CLASSES,
                     "default": "strongly correlated", "help": "(default: strongly correlated)"}),
    ),
    raced="--solver",
    # The shared measure of a race: a cell of the exact table decided or an item taken or left, each one decision.
    work="cells and decisions",
    make=make,
    lines=lines,
    kinds=kinds,
    steps=steps,
    ending=ending,
    draw=draw,
    view=resources.files(__package__).joinpath("view.js"),
    showcase={"solver": "exact", "n": 6},
    race_showcase={"race": ("exact", "greedy"), "n": 6},
    showcase_text="Watch the exact solver decide its table cell by cell, then walk back to the items.",
    race_text="Race the exact solver against the greedy one on the same items: the greedy ends first, and short.",
)  # fmt: skip
