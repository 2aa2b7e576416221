"""Hash table operations against the bare cost of their hash calls: the same Python hash function, called from C
as many times per operation as the table called it, between two steady-clock reads."""

from __future__ import annotations

from array import array
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass

from quorvil_lab import baselines
from quorvil_lab.bench import Bench, Plan, Row, Section, measure, row
from quorvil_lab.families.hashing.measure import HASHES, INTERRUPTED, TABLES, draw_keys, uninterrupted
from quorvil_lab.measure import Contender, own_clock, seeded

# An open addressing slot (an int key and its state) and a chaining bucket (an int key and a 32-bit link).
SLOT_BYTES = 8
OPERATIONS = ("insert", "search")

OperationResult = tuple[bool, tuple[int, int]]
Operation = Callable[[int], OperationResult]

multiplicative_hash = HASHES["multiplicative"]


@dataclass(frozen=True)
class Sizes:
    keys: int = 1 << 16
    # Tables filled to load 0.5: many small ones that stay in cache, where the cost around the hash call
    # shows, and one large one, where the memory misses of its slots and chains show as well.
    slots: tuple[int, ...] = (1 << 10, 1 << 17)


def fresh_tables(table: str, operation: str, size: int, keys: list[int]) -> Iterator[tuple[Operation, list[int]]]:
    """The keys in runs of size / 2, each run with `operation` of a fresh table of `size` slots; a search
    finds its table already holding every key of its run."""
    for first in range(0, len(keys), size // 2):
        batch = keys[first : first + size // 2]
        built = TABLES[table](size, multiplicative_hash)
        if operation == "search":
            for key in batch:
                built.insert(key)
        yield getattr(built, operation), batch


def hash_calls(table: str, operation: str, size: int, keys: list[int]) -> list[int]:
    """Hash calls per operation: one per probe in open addressing, one per operation in chaining."""
    if table == "chaining":
        return [1] * len(keys)
    return [probes for act, batch in fresh_tables(table, operation, size, keys) for _, (_, probes) in map(act, batch)]


def seconds_per_operation(nanoseconds: Sequence[int], probes: Sequence[int]) -> float:
    """The mean over the operations that were not interrupted: one interruption costs as much as thousands of them."""
    kept = uninterrupted(list(zip(nanoseconds, probes)))
    return sum(kept) / len(kept) / 1e9


def quorvil_operations(table: str, operation: str, size: int, keys: list[int]) -> Contender:
    def call(_: object) -> tuple[array[int], array[int], bool]:
        # As little work as can be between two operations: the memory that this loop touches evicts the
        # table from the cache that the next operation reads, so results are kept as bare numbers only.
        nanoseconds, probes = array("q"), array("q")
        succeeded = True
        for act, batch in fresh_tables(table, operation, size, keys):
            for key in batch:
                stored, (elapsed, probed) = act(key)
                nanoseconds.append(elapsed)
                probes.append(probed)
                succeeded &= stored
        return nanoseconds, probes, succeeded

    # Every key is new to an insert and present for a search: each operation must succeed.
    return own_clock(
        "quorvil", call, lambda result: seconds_per_operation(result[0], result[1]), answer=lambda result: result[2]
    )


def bare_hash_calls(label: str, keys: list[int], calls: list[int], slots: int = 0) -> Contender:
    """The hash calls alone; or, given `slots`, each operation also changes the slot that its first hash value
    chooses in as much memory as the tables' slots take."""
    return own_clock(
        label,
        call=lambda _: baselines.load().bare_hash_calls(multiplicative_hash, keys, calls, slots, SLOT_BYTES),
        seconds=lambda nanoseconds: seconds_per_operation(nanoseconds, calls),
        answer=lambda _: True,
        prepare=baselines.ready,
        source="native",
    )


def binary_size(count: int) -> str:
    """2^n bytes as KiB or MiB, for the row labels."""
    return f"{count >> 20} MiB" if count >= 1 << 20 else f"{count >> 10} KiB"


def operation_row(table: str, operation: str, size: int, keys: list[int], plan: Plan) -> Row:
    calls = hash_calls(table, operation, size, keys)
    own = quorvil_operations(table, operation, size, keys)
    peers = [
        bare_hash_calls(f"{sum(calls) / len(keys):.2f} hash calls + 2 clock reads", keys, calls),
        bare_hash_calls(f"... + its slot in {binary_size(size * SLOT_BYTES)}", keys, calls, size),
    ]
    work = f"{table} {operation}, 2^{size.bit_length() - 1} slots"
    return row(work, ("slots", size), own, peers, measure([own, *peers], None, plan))


def section(plan: Plan, sizes: Sizes) -> Section:
    keys = draw_keys(seeded(plan.seed, "bench", "hashing", sizes.keys), sizes.keys)
    return Section(
        title="Hash tables, time per operation",
        rows=[
            operation_row(table, operation, size, keys, plan)
            for size in sizes.slots
            for table in TABLES
            for operation in OPERATIONS
        ],
        notes=[
            f"{sizes.keys} distinct random keys, spread over fresh tables filled to load 0.5, multiplicative hash in "
            "Python; times are quorvil's own per-operation nanoseconds, averaged over the operations that took at "
            f"most {INTERRUPTED} times the median time per probe (longer ones were descheduled); "
            "same result = every operation succeeded",
            "the second baseline also changes one byte per operation at the slot its hash value chooses in memory "
            "as large as the table's slots: the memory read that no table operation can skip, which costs little "
            "while the table stays in cache and a cache miss once it does not",
        ],
    )


BENCH = Bench(Sizes(), section, small=Sizes(keys=1 << 10, slots=(1 << 6, 1 << 9)))
