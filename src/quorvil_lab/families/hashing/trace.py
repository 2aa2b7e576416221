"""The hashing family's traces: operations on either hash table, with any hash function, and their replay."""

from __future__ import annotations

from collections import Counter
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

import quorvil
from quorvil_lab import _trace
from quorvil_lab.families.hashing import FAMILY
from quorvil_lab.trace import Event, FamilyTrace, Trace, chosen, expect, ints, kinds_of, reducer

OPERATIONS = ("insert", "search", "remove")
TABLES = ("open addressing", "chaining")
DELETED = "deleted"


@dataclass
class State:
    """The keys where the table holds them, the operation under way, and the probes each kind of operation
    made. A probe is a slot examined (open addressing) or a key of a chain compared (chaining)."""

    open: bool
    slots: list[Any]
    operation: str = ""
    key: int = 0
    seen: list[int] = field(default_factory=list)
    operations: Counter[str] = field(default_factory=Counter)
    probes: Counter[str] = field(default_factory=Counter)
    results: list[tuple[bool, int]] = field(default_factory=list)

    def occupied(self) -> int:
        if self.open:
            return sum(1 for slot in self.slots if slot is not None and slot != DELETED)
        return sum(len(chain) for chain in self.slots)


def start(recorded: Trace) -> State:
    size, opened = recorded.params["size"], recorded.params["table"] == "open addressing"
    return State(opened, [None] * size if opened else [[] for _ in range(size)])


# The first parameter is the table's replay: a probe's own field is named "state", the state of its slot.


def _begin(table: State, operation: str, key: int) -> None:
    table.operation, table.key, table.seen = operation, key, []
    table.operations[operation] += 1


def _hash(table: State, key: int, value: int) -> None:
    """Open addressing hashes again at each probe; the probe is what is counted."""


def _probe(table: State, slot: int, state: int) -> None:
    table.seen.append(slot)
    table.probes[table.operation] += 1


def _compare(table: State, bucket: int, depth: int, stored: int) -> None:
    table.seen.append(depth)
    table.probes[table.operation] += 1


def _store(table: State, slot: int) -> None:
    if table.open:
        table.slots[slot] = table.key
    else:
        table.slots[slot].insert(0, table.key)


def _remove(table: State, slot: int, depth: int) -> None:
    if table.open:
        table.slots[slot] = DELETED
    else:
        del table.slots[slot][depth]


def _end(table: State, succeeded: bool, count: int) -> None:
    table.results.append((succeeded, count))


HANDLERS = reducer(
    "hashing",
    {"begin": _begin, "hash": _hash, "probe": _probe, "compare": _compare, "store": _store, "remove": _remove,
     "end": _end},
)  # fmt: skip


def operations_of(events: Sequence[Event]) -> list[list[Event]]:
    """The events split at each "begin", one list per operation."""
    operations: list[list[Event]] = []
    for event in events:
        if event[0] == "begin":
            operations.append([])
        operations[-1].append(event)
    return operations


def record(table: str, size: int, hash_function: Callable[[int], int], operations: Sequence[tuple[str, int]]) -> Trace:
    """The operations ("insert", "search" or "remove", key) in turn on a new table of `size` slots."""
    chosen("table", table, TABLES)
    for operation, _ in operations:
        chosen("operation", operation, OPERATIONS)
    ints("keys", (key for _, key in operations))
    trace_table, engine_class, counted = {
        "open addressing": (_trace.open_addressing, quorvil.hashing.open_addressing_hash_table, "probe"),
        "chaining": (_trace.separate_chaining, quorvil.hashing.separate_chaining_hash_table, "compare"),
    }[table]
    events = trace_table(size, hash_function, list(operations))
    engine = engine_class(size, hash_function)
    for (operation, key), steps in zip(operations, operations_of(events), strict=True):
        succeeded, count = steps[-1][1:]
        engine_succeeded, (_, engine_count) = getattr(engine, operation)(key)
        what = f"{operation} {key}"
        expect(f"{what}: result", (succeeded, count), (engine_succeeded, engine_count))
        expect(f"{what}: {counted} events against the count", kinds_of(steps)[counted], count)
    kinds = kinds_of(events)
    return Trace(
        family=FAMILY,
        algorithm=f"{table} hash table",
        params={"table": table, "size": size},
        events=events,
        totals={"operations": len(operations), "hash calls": kinds["hash"], "probes": kinds[counted]},
    )


def answer(recorded: Trace, table: State) -> dict[str, Any]:
    size = len(table.slots)
    found: dict[str, Any] = {"keys stored": table.occupied(), "slots": size}
    found["occupancy"] = round(table.occupied() / size, 3) if size else 0.0
    for operation in OPERATIONS:
        if table.operations[operation]:
            found[f"probes per {operation}"] = round(table.probes[operation] / table.operations[operation], 2)
    found["probes"] = sum(table.probes.values())
    return found


TRACE = FamilyTrace(record=record, start=start, handlers=HANDLERS, answer=answer)
