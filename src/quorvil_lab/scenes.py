"""Scenes: a trace put in the player's terms, as steps with the pseudo-code line each one runs.

A scene is plain JSON: the pseudo-code, the counters, the kinds of step (each with its line, what it adds to the
counters and whether it is work a race is paced by), the steps as [kind, argument, ...], what the family's view
needs to begin, and the ending: the answer the run found, by name and in a sentence. Each family's `scene` part
declares a `FamilyScene` as SCENE: how its events become steps (an event may become several steps, or none), how
its ending reads, and the rest of its animation (its options, its showcases, its GIF frame, its player's view).
"""

from __future__ import annotations

from collections import Counter
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from importlib.resources.abc import Traversable
from typing import TYPE_CHECKING, Any

from quorvil_lab.errors import InputError
from quorvil_lab.trace import Trace, answer

if TYPE_CHECKING:
    from matplotlib.axes import Axes

Option = tuple[str, dict[str, Any]]
"""An option of a family's animation, as the command line offers it: its flag and argparse's settings."""
Steps = list[tuple[str, list[Any]]]
"""The steps one event becomes."""


@dataclass(frozen=True)
class StepKind:
    name: str
    line: int
    counts: tuple[str, ...] = ()
    by_first_argument: bool = False  # the step adds its first argument to its counters, not 1
    subtracts: tuple[str, ...] = ()  # counters the step takes one from: a key removed is no longer stored
    work: bool = False  # the step is work of the family's shared measure, by which races keep pace


@dataclass(frozen=True)
class FamilyScene[State]:
    """A family's animation: what `animate FAMILY` offers, how a trace of it is made and told, and how it is drawn,
    on the page by its `view` (a script that registers itself with the player) and in a GIF by `draw`."""

    what: str
    """The command's help for the family: what one trace of it shows."""
    size: tuple[int, int]
    """Its input's size, the default and the largest: more would not be watched, only wait to load."""
    size_meaning: str
    options: tuple[Option, ...]
    raced: str
    """The flag of the option whose values race each other."""
    work: str
    """The shared measure of work by which a race keeps its lanes in step."""
    make: Callable[..., Trace]
    """A trace of one input: `make(size, seed, **options)`, the options by keyword."""
    lines: Callable[[Trace], tuple[str, ...]]
    """The pseudo-code."""
    kinds: Callable[[Trace], dict[str, StepKind]]
    """The kinds of step, by key."""
    steps: Callable[[Trace], Iterator[Steps]]
    """The steps each event becomes, one list per event."""
    ending: Callable[[Trace, dict[str, Any]], str]
    """The sentence that tells the answer."""
    draw: Callable[[Axes, State, Trace, bool], None]
    """A GIF frame of a state replayed from the trace; the last flag says whether it is the end."""
    view: Traversable
    showcase: dict[str, Any]
    """The options of its most telling animation, and of its most telling race (with "race": the contenders)."""
    race_showcase: dict[str, Any]
    showcase_text: str
    race_text: str


def part(recorded: Trace) -> FamilyScene[Any]:
    """The scene part of the trace's family."""
    found = recorded.family.scene
    if found is None:
        raise InputError(f"the {recorded.family.name} family has no animation")
    return found


def steps_by_event(recorded: Trace) -> Iterator[Steps]:
    """The steps each event becomes, one list per event."""
    return part(recorded).steps(recorded)


def ending(recorded: Trace) -> dict[str, Any]:
    """The answer the run found, by name, and the sentence that tells it."""
    found = answer(recorded)
    return {"text": part(recorded).ending(recorded, found), "facts": found}


def scene(recorded: Trace) -> dict[str, Any]:
    """The trace as the player reads it."""
    family = part(recorded)
    kinds = family.kinds(recorded)
    names = list(kinds)
    counters = list(dict.fromkeys(counter for kind in kinds.values() for counter in (*kind.counts, *kind.subtracts)))
    index = {name: number for number, name in enumerate(names)}
    steps = [(index[kind], *args) for event_steps in steps_by_event(recorded) for kind, args in event_steps]
    made = Counter(step[0] for step in steps)  # counted by kind: a trace may have a million steps
    totals = dict.fromkeys(counters, 0)
    work = 0
    for number, kind in enumerate(kinds.values()):
        amount = sum(step[1] for step in steps if step[0] == number) if kind.by_first_argument else made[number]
        for counter in kind.counts:
            totals[counter] += amount
        for counter in kind.subtracts:
            totals[counter] -= made[number]
        work += amount if kind.work else 0
    return {
        "family": recorded.family.name,
        "algorithm": recorded.algorithm,
        "params": recorded.params,
        "lines": list(family.lines(recorded)),
        "counters": counters,
        "kinds": [
            {
                "key": key,
                "name": kind.name,
                "line": kind.line,
                "counts": list(kind.counts),
                "subtracts": list(kind.subtracts),
                "byFirst": kind.by_first_argument,
                "work": kind.work,
            }
            for key, kind in kinds.items()
        ],
        "steps": steps,
        "totals": totals,
        "work": {"name": family.work, "total": work},
        "result": recorded.result,
        "ending": ending(recorded),
    }
