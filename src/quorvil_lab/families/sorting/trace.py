"""The sorting family's traces: quicksort_int's engine, with each pivot strategy, and the replay of its events."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Any

import quorvil
from quorvil_lab import _trace, checks
from quorvil_lab.families.sorting import FAMILY
from quorvil_lab.trace import FamilyTrace, Trace, chosen, expect, ints, kinds_of, reducer


@dataclass
class State:
    """The values as the swaps so far left them, the range being partitioned and its pivot, and the work."""

    values: list[int]
    low: int = -1
    high: int = -1
    pivot: int = -1
    comparisons: int = 0
    swaps: int = 0
    partitions: int = 0
    placed: list[int] = field(default_factory=list)


def start(recorded: Trace) -> State:
    return State(list(recorded.result["input"]))


def _candidates(state: State, first: int, second: int, third: int) -> None:
    """Only drawn: the pivot event that follows names the one chosen."""


def _pivot(state: State, start: int, end: int, position: int, value: int) -> None:
    state.low, state.high, state.pivot = start, end, position
    state.partitions += 1


def _compare(state: State, scan: int, position: int, precedes: bool) -> None:
    state.comparisons += 1


def _place(state: State, position: int, final: int) -> None:
    _swap(state, position, final)
    state.pivot = final
    state.placed.append(final)


def _swap(state: State, first: int, second: int) -> None:
    values = state.values
    values[first], values[second] = values[second], values[first]
    state.swaps += 1


HANDLERS = reducer(
    "sorting", {"candidates": _candidates, "pivot": _pivot, "compare": _compare, "place": _place, "swap": _swap}
)


def record(values: Sequence[int], strategy: str, seed: int = 0) -> Trace:
    """quicksort_int's engine on `values` with the named pivot strategy; MEDIAN_OF_THREE draws from `seed`."""
    chosen("pivot strategy", strategy, quorvil.sorting.pivot.__members__)
    ints("values", values)
    checks.seed32(seed, "seed")
    number = quorvil.sorting.pivot.__members__[strategy].value
    events, ordered = _trace.quicksort(list(values), number, seed)
    engine_sorted = quorvil.sorting.vector_int(values)
    quorvil.sorting.quicksort_int(quorvil.sorting.pivot.__members__[strategy]).sort(engine_sorted)
    expect("sorted values", ordered, list(engine_sorted))
    kinds = kinds_of(events)
    recorded = Trace(
        family=FAMILY,
        algorithm=f"quicksort, pivot {strategy}",
        params={"strategy": strategy, "n": len(values), "seed": seed},
        events=events,
        totals={"comparisons": kinds["compare"], "swaps": kinds["place"] + kinds["swap"]},
        result={"input": list(values), "sorted": ordered},
    )
    expect("values after the recorded swaps", replay_swaps(values, events), ordered)
    # Counted by the elements themselves, in a run of the same engine with no observer at all.
    expect("comparisons", kinds["compare"], _trace.counted_comparisons(list(values), number, seed))
    return recorded


def replay_swaps(values: Sequence[int], events: list[Any]) -> list[int]:
    """The values after every exchange the events record: pivots placed, then pairs swapped."""
    state = State(list(values))
    for event in events:
        HANDLERS[event[0]](state, *event[1:])
    return state.values


def answer(recorded: Trace, state: State) -> dict[str, Any]:
    return {
        "sorted": state.values == sorted(state.values),
        "elements": len(state.values),
        "comparisons": state.comparisons,
        "swaps": state.swaps,
        "partition calls": state.partitions,
    }


TRACE = FamilyTrace(record=record, start=start, handlers=HANDLERS, answer=answer)
