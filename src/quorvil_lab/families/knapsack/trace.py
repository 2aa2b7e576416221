"""The knapsack family's traces: the exact (dynamic programming) and the greedy solver, and their replay."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Any

import quorvil
from quorvil_lab import _trace
from quorvil_lab.families.knapsack import FAMILY
from quorvil_lab.trace import FamilyTrace, Trace, chosen, expect, reducer

SOLVERS = ("exact", "greedy")


@dataclass
class State:
    """The exact solver's rows of best values and its walk back, or the greedy order and the room left; both
    with the items taken so far and the work done."""

    values: list[int]
    weights: list[int]
    room: int
    rows: list[list[int]] = field(default_factory=list)
    cells: int = 0
    raised: int = 0
    walked: int = 0
    order: list[int] = field(default_factory=list)
    considered: int = 0
    taken: list[int] = field(default_factory=list)

    def value(self) -> int:
        return sum(self.values[item] for item in self.taken)


def start(recorded: Trace) -> State:
    return State(list(recorded.result["values"]), list(recorded.result["weights"]), recorded.params["capacity"])


def _item(state: State, item: int, row: list[int], raised: list[int]) -> None:
    """The item decided every cell from the top capacity down to its weight."""
    state.rows.append(row)
    state.cells += len(row) - min(state.weights[item], len(row))
    state.raised += len(raised)


def _walk(state: State, item: int, capacity: int, taken: bool) -> None:
    state.walked += 1
    if taken:
        state.taken.append(item)


def _order(state: State, items: list[int]) -> None:
    state.order = list(items)


def _consider(state: State, item: int, taken: bool, room: int) -> None:
    state.considered += 1
    state.room = room
    if taken:
        state.taken.append(item)


HANDLERS = reducer("knapsack", {"item": _item, "walk": _walk, "order": _order, "consider": _consider})


def record(solver: str, capacity: int, values: Sequence[int], weights: Sequence[int]) -> Trace:
    """The exact (dynamic programming) or the greedy solver on one instance."""
    chosen("solver", solver, SOLVERS)
    trace_solver, engine_solver = {
        "exact": (_trace.exact_knapsack, quorvil.dynamic_programming.knapsack),
        "greedy": (_trace.greedy_knapsack, quorvil.greedy.knapsack),
    }[solver]
    events, best, taken = trace_solver(capacity, list(values), list(weights))
    _, engine_best, engine_chosen = engine_solver(capacity, list(values), list(weights))
    expect("best value", best, engine_best)
    expect("chosen items", taken, engine_chosen)
    recorded = Trace(
        family=FAMILY,
        algorithm=f"{solver} knapsack",
        params={"solver": solver, "capacity": capacity, "items": len(weights)},
        events=events,
        totals={},
        result={"values": list(values), "weights": list(weights), "best": best, "chosen": taken},
    )
    state = State(list(values), list(weights), capacity)
    for event in events:
        HANDLERS[event[0]](state, *event[1:])
    if solver == "exact":
        expect("best value in the last row", state.rows[-1][-1] if state.rows else 0, best)
        recorded.totals = {"cells": state.cells, "raised": state.raised, "walk steps": state.walked}
    else:
        recorded.totals = {"items": len(weights), "taken": len(state.taken)}
    expect("items taken in the trace", state.taken, taken)
    expect("value of the items taken in the trace", state.value(), best)
    return recorded


def answer(recorded: Trace, state: State) -> dict[str, Any]:
    found: dict[str, Any] = {"value": state.value(), "items taken": sorted(state.taken)}
    found["weight"] = sum(state.weights[item] for item in state.taken)
    found["capacity"] = recorded.params["capacity"]
    if "optimum" in recorded.result:
        found["optimum"] = recorded.result["optimum"]
    return found


TRACE = FamilyTrace(record=record, start=start, handlers=HANDLERS, answer=answer)
