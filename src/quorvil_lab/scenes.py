"""Scenes: a trace put in the player's terms, as steps with the pseudo-code line each one runs.

A scene is plain JSON: the pseudo-code, the counters, the kinds of step (each with its line, what it adds to the
counters and whether it is work a race is paced by), the steps as [kind, argument, ...], what the family's view
needs to begin, and the ending: the answer the run found, by name and in a sentence. Each family's `scene` part
says how its events become steps (an event may become several steps, or none) and how its ending reads.
"""

from __future__ import annotations

from collections.abc import Iterator
from dataclasses import dataclass
from typing import Any

from quorvil_lab import families
from quorvil_lab.trace import Trace, answer

Option = tuple[str, dict[str, Any]]
"""An option of a family's animation, as the command line offers it: its flag and argparse's settings."""
Steps = list[tuple[str, list[Any]]]
"""The steps one event becomes."""


@dataclass(frozen=True)
class Kind:
    name: str
    line: int
    counts: tuple[str, ...] = ()
    by_first_argument: bool = False  # the step adds its first argument to its counters, not 1
    work: bool = False  # the step is work of the family's shared measure, by which races keep pace


def part(family: str) -> Any:
    """The family's scene part."""
    return families.part(family, "scene")


def steps_by_event(recorded: Trace) -> Iterator[Steps]:
    """The steps each event becomes, one list per event."""
    return part(recorded.family).steps(recorded)  # type: ignore[no-any-return]


def step_count(recorded: Trace) -> int:
    """The steps of the trace: the count the command, the player and the GIF all show."""
    return sum(len(steps) for steps in steps_by_event(recorded))


def ending(recorded: Trace) -> dict[str, Any]:
    """The answer the run found, by name, and the sentence that tells it."""
    found = answer(recorded)
    return {"text": part(recorded.family).ending(recorded, found), "facts": found}


def scene(recorded: Trace) -> dict[str, Any]:
    """The trace as the player reads it."""
    family = part(recorded.family)
    kinds: dict[str, Kind] = family.kinds(recorded)
    names = list(kinds)
    counters = list(dict.fromkeys(counter for kind in kinds.values() for counter in kind.counts))
    steps = [[names.index(kind), *args] for event_steps in steps_by_event(recorded) for kind, args in event_steps]
    totals = dict.fromkeys(counters, 0)
    work = 0
    for step in steps:
        kind = kinds[names[step[0]]]
        amount = step[1] if kind.by_first_argument else 1
        for counter in kind.counts:
            totals[counter] += amount
        work += amount if kind.work else 0
    return {
        "family": recorded.family,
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
                "byFirst": kind.by_first_argument,
                "work": kind.work,
            }
            for key, kind in kinds.items()
        ],
        "steps": steps,
        "totals": totals,
        "work": {"name": family.WORK, "total": work},
        "result": recorded.result,
        "ending": ending(recorded),
    }
