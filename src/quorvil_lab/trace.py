"""Traces: the events of one run of one of quorvil's engines, recorded by that engine's own code.

The native module ``quorvil_lab._trace`` builds quorvil's engine headers a second time, with observers that
record every step instead of the no-op observers of ``quorvil`` itself. Each family declares its kinds of
event once, in C++, and the module gives them here as ``_trace.kinds``; each family's ``trace`` part declares a
``FamilyTrace`` as TRACE: how it makes its traces (``record``) and how it replays them into states (``start`` and
one handler per kind), which the checks, the scene and the GIF all read. Every trace is checked against ``quorvil`` when it is made: a trace that disagrees
with the engine raises TraceMismatch.

A family's ``record`` makes its traces, as in ``experiments.sorting.record_trace(list(range(32)), "FIRST")``; each
trace holds the record of its family, whose parts replay and show it.
"""

from __future__ import annotations

import inspect
from collections import Counter
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any

from quorvil_lab import _trace, display
from quorvil_lab.errors import InputError, InputTypeError, TraceMismatch

if TYPE_CHECKING:
    from quorvil_lab.family import Family

__all__ = ["Event", "FamilyTrace", "Trace", "TraceMismatch", "declared", "reducer", "states", "final_state"]

Event = tuple[Any, ...]
INT32 = range(-(2**31), 2**31)
"""The engines' keys and sorted elements are C ints."""


@dataclass
class Trace:
    """One run of one algorithm on one input: its events in order, its totals and its result."""

    family: Family
    algorithm: str
    params: dict[str, Any]
    events: list[Event]
    totals: dict[str, int]
    result: dict[str, Any] = field(default_factory=dict)

    def _repr_html_(self) -> str | None:
        return display.html(self)


def declared(family: str) -> dict[str, tuple[str, ...]]:
    """The family's kinds of event as its C++ declares them: each kind's fields, in order."""
    return {name: tuple(fields) for name, fields in _trace.kinds[family]}


Handler = Callable[..., None]


def reducer(family: str, handlers: Mapping[str, Handler]) -> dict[str, Handler]:
    """A family's replay: for each declared kind, a handler `(state, field, ...)` whose parameters after the state
    are the kind's fields by name, so that a field added, dropped or moved in C++ is refused at import, not
    replayed into the wrong place."""
    kinds = declared(family)
    if set(handlers) != set(kinds):
        raise TypeError(f"{family}: the replay handles {sorted(handlers)}, the trace declares {sorted(kinds)}")
    for kind, handler in handlers.items():
        parameters = tuple(inspect.signature(handler).parameters)[1:]
        if parameters != kinds[kind]:
            raise TypeError(f"{family} {kind!r}: the replay takes {parameters}, the trace declares {kinds[kind]}")
    return dict(handlers)


@dataclass(frozen=True)
class FamilyTrace[State]:
    """A family's traces: how one is made, and its replay into a `State`, the one reducer every reader shares."""

    record: Callable[..., Trace]
    """Runs the family's engine with a recording observer, checks the run against quorvil's and returns the
    trace; its arguments are the family's own (the values to sort, the graph, …)."""
    start: Callable[[Trace], State]
    """The state before the first event."""
    handlers: Mapping[str, Handler]
    """One handler per declared kind, from `reducer`."""
    answer: Callable[[Trace, State], dict[str, Any]]
    """What the run found and what it cost, by name, read from its final state."""


def trace_part(recorded: Trace) -> FamilyTrace[Any]:
    """The trace part of the trace's family."""
    part = recorded.family.trace
    if part is None:
        raise InputError(f"the {recorded.family.name} family has no traces")
    return part


def states(recorded: Trace) -> Iterator[Any]:
    """The family's state after each event in turn: one object, changed in place by each event."""
    family = trace_part(recorded)
    state, handlers = family.start(recorded), family.handlers
    for event in recorded.events:
        handlers[event[0]](state, *event[1:])
        yield state


def final_state(recorded: Trace) -> Any:
    """The state once every event is replayed."""
    state = trace_part(recorded).start(recorded)
    for state in states(recorded):  # noqa: B007 - the last one is wanted
        pass
    return state


def answer(recorded: Trace) -> dict[str, Any]:
    """What the run found and what it cost, by name, read from its final state: the ending of its story."""
    return dict(trace_part(recorded).answer(recorded, final_state(recorded)))


# What the families' trace parts share.


def chosen(what: str, name: str, choices: Iterable[str]) -> None:
    if name not in choices:
        raise InputError(f"unknown {what} {name!r}; choose from {', '.join(choices)}")


def ints(what: str, values: Iterable[object]) -> None:
    """Refuses what the engine's binding would refuse in its own words."""
    for value in values:
        if isinstance(value, bool) or not isinstance(value, int):
            raise InputTypeError(f"{what} must be ints, not {value!r}")
        if value not in INT32:
            raise InputError(f"{what} must be from {INT32.start} to {INT32.stop - 1}, not {value}")


def expect(what: str, traced: object, engine: object) -> None:
    if traced != engine:
        raise TraceMismatch(f"{what}: the trace has {traced!r}, the engine {engine!r}")


def kinds_of(events: Sequence[Event]) -> Counter[str]:
    return Counter(event[0] for event in events)
