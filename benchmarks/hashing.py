"""Hash table operations against the bare cost of their hash calls: the same Python hash function, called
from C as many times per operation as the table called it, between two steady-clock reads."""

from __future__ import annotations

import random
from array import array
from collections.abc import Callable, Iterable, Iterator

import native
from harness import Row, Section, Settings, measure, quorvil, row
from quorvil_lab.experiments.hashing import HASHES
from quorvil_lab.measure import Contender, own_clock

KEYS = 1 << 16
# Tables filled to load 0.5: many small ones that stay in cache, where the cost around the hash call
# shows, and one large one, where the memory misses of its slots and chains show as well.
SIZES = (1 << 10, 1 << 17)
# An open addressing slot (an int key and its state) and a chaining bucket (an int key and a 32-bit link).
SLOT_BYTES = 8
# No operation of this workload comes near this; one that takes longer was descheduled by a busy machine.
INTERRUPTED_NS = 100_000
TABLES = {
    "open addressing": "open_addressing_hash_table",
    "chaining": "separate_chaining_hash_table",
}
OPERATIONS = ("insert", "search")

OperationResult = tuple[bool, tuple[int, int]]
Operation = Callable[[int], OperationResult]


multiplicative_hash = HASHES["multiplicative"]


def fresh_tables(name: str, operation: str, size: int, keys: list[int]) -> Iterator[tuple[Operation, list[int]]]:
    """The keys in runs of size / 2, each run with `operation` of a fresh table of `size` slots; a search
    finds its table already holding every key of its run."""
    for first in range(0, len(keys), size // 2):
        batch = keys[first : first + size // 2]
        table = getattr(quorvil.hashing, TABLES[name])(size, multiplicative_hash)
        if operation == "search":
            for key in batch:
                table.insert(key)
        yield getattr(table, operation), batch


def hash_calls(name: str, operation: str, size: int, keys: list[int]) -> list[int]:
    """Hash calls per operation: one per probe in open addressing, one per operation in chaining."""
    if name == "chaining":
        return [1] * len(keys)
    return [probes for act, batch in fresh_tables(name, operation, size, keys) for _, (_, probes) in map(act, batch)]


def seconds_per_operation(nanoseconds: Iterable[int]) -> float:
    """The mean over the operations that were not interrupted: one interruption costs as much as thousands of them."""
    kept = [elapsed for elapsed in nanoseconds if elapsed < INTERRUPTED_NS]
    return sum(kept) / len(kept) / 1e9


def quorvil_operations(name: str, operation: str, size: int, keys: list[int]) -> Contender:
    def call(_: object) -> tuple[array[int], bool]:
        # As little work as can be between two operations: the memory that this loop touches evicts the
        # table from the cache that the next operation reads, so results are kept as bare numbers only.
        nanoseconds = array("q")
        succeeded = True
        for act, batch in fresh_tables(name, operation, size, keys):
            for key in batch:
                stored, (elapsed, _) = act(key)
                nanoseconds.append(elapsed)
                succeeded &= stored
        return nanoseconds, succeeded

    # Every key is new to an insert and present for a search: each operation must succeed.
    return own_clock("quorvil", call, lambda result: seconds_per_operation(result[0]), answer=lambda result: result[1])


def bare_hash_calls(label: str, keys: list[int], calls: list[int], slots: int = 0) -> Contender:
    """The hash calls alone; or, given `slots`, each operation also changes the slot that its first hash value
    chooses in as much memory as the tables' slots take."""
    return own_clock(
        label,
        call=lambda _: native.load().bare_hash_calls(multiplicative_hash, keys, calls, slots, SLOT_BYTES),
        seconds=seconds_per_operation,
        answer=lambda _: True,
        prepare=native.ready,
    )


def binary_size(count: int) -> str:
    """2^n bytes as KiB or MiB, for the row labels."""
    return f"{count >> 20} MiB" if count >= 1 << 20 else f"{count >> 10} KiB"


def operation_row(name: str, operation: str, size: int, keys: list[int], settings: Settings) -> Row:
    calls = hash_calls(name, operation, size, keys)
    own = quorvil_operations(name, operation, size, keys)
    peers = [
        bare_hash_calls(f"{sum(calls) / len(keys):.2f} hash calls + 2 clock reads", keys, calls),
        bare_hash_calls(f"... + its slot in {binary_size(size * SLOT_BYTES)}", keys, calls, size),
    ]
    return row(
        f"{name} {operation}, 2^{size.bit_length() - 1} slots", own, peers, measure([own, *peers], None, settings)
    )


def section(settings: Settings) -> Section:
    keys = random.Random(settings.seed).sample(range(2**31), KEYS)
    return Section(
        title="Hash tables, time per operation",
        rows=[
            operation_row(name, operation, size, keys, settings)
            for size in SIZES
            for name in TABLES
            for operation in OPERATIONS
        ],
        notes=[
            f"{KEYS} distinct random keys, spread over fresh tables filled to load 0.5, multiplicative hash in "
            "Python; times are quorvil's own per-operation nanoseconds, averaged over the operations that took "
            f"under {INTERRUPTED_NS // 1000} µs (longer ones were descheduled); "
            "same result = every operation succeeded",
            "the second baseline also changes one byte per operation at the slot its hash value chooses in memory "
            "as large as the table's slots: the memory read that no table operation can skip, which costs little "
            "while the table stays in cache and a cache miss once it does not",
        ],
    )
