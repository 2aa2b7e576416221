"""Hash table operations against the bare cost of their hash calls: the same Python hash function, called
from C as many times per operation as the table called it, between two steady-clock reads."""

from __future__ import annotations

import random
from collections.abc import Callable
from functools import partial

import native
from harness import Outcome, Row, Section, Settings, Trial, measure, quorvil

KEYS = 1 << 16
# Tables filled to load 0.5: many small ones that stay in cache, where the cost around the hash call
# shows, and one large one, where the memory misses of its slots and chains show as well.
SIZES = (1 << 10, 1 << 17)
MASK = 2**64 - 1
# No operation of this workload comes near this; one that takes longer was descheduled by a busy machine.
INTERRUPTED_NS = 100_000
TABLES = {
    "open addressing": "open_addressing_hash_table",
    "chaining": "separate_chaining_hash_table",
}
OPERATIONS = ("insert", "search")

OperationResult = tuple[bool, tuple[int, int]]


def multiplicative_hash(key: int) -> int:
    return key * 0x9E3779B97F4A7C15 & MASK


def operate(name: str, operation: str, size: int, keys: list[int]) -> list[OperationResult]:
    """`operation` on every key, each run of size / 2 keys in a fresh table of `size` slots; a search
    finds its table already holding every key of its run."""
    results: list[OperationResult] = []
    for first in range(0, len(keys), size // 2):
        batch = keys[first : first + size // 2]
        table = getattr(quorvil.hashing, TABLES[name])(size, multiplicative_hash)
        if operation == "search":
            for key in batch:
                table.insert(key)
        act: Callable[[int], OperationResult] = getattr(table, operation)
        results += [act(key) for key in batch]
    return results


def hash_calls(name: str, operation: str, size: int, keys: list[int]) -> list[int]:
    """Hash calls per operation: one per probe in open addressing, one per operation in chaining."""
    if name == "chaining":
        return [1] * len(keys)
    return [probes for _, (_, probes) in operate(name, operation, size, keys)]


def seconds_per_operation(nanoseconds: list[int]) -> float:
    """The mean over the operations that were not interrupted: one interruption costs as much as thousands of them."""
    kept = [elapsed for elapsed in nanoseconds if elapsed < INTERRUPTED_NS]
    return sum(kept) / len(kept) / 1e9


def quorvil_operations(name: str, operation: str, size: int, keys: list[int]) -> Trial:
    def run() -> Outcome:
        results = operate(name, operation, size, keys)
        # Every key is new to an insert and present for a search: each operation must succeed.
        return Outcome(
            seconds_per_operation([elapsed for _, (elapsed, _) in results]), all(succeeded for succeeded, _ in results)
        )

    return run


def bare_hash_calls(keys: list[int], calls: list[int]) -> Trial:
    baselines = native.load()

    def run() -> Outcome:
        return Outcome(seconds_per_operation(baselines.bare_hash_calls(multiplicative_hash, keys, calls)), True)

    return run


def row(name: str, operation: str, size: int, keys: list[int], settings: Settings) -> Row:
    calls = hash_calls(name, operation, size, keys)
    baseline = measure(partial(bare_hash_calls, keys, calls), settings)
    return Row(
        work=f"{name} {operation}, 2^{size.bit_length() - 1} slots",
        quorvil=measure(partial(quorvil_operations, name, operation, size, keys), settings),
        peers=[(f"{sum(calls) / len(keys):.2f} hash calls + 2 clock reads", baseline)],
    )


def section(settings: Settings) -> Section:
    keys = random.Random(settings.seed).sample(range(2**31), KEYS)
    return Section(
        title="Hash tables, time per operation",
        rows=[
            row(name, operation, size, keys, settings) for size in SIZES for name in TABLES for operation in OPERATIONS
        ],
        notes=[
            f"{KEYS} distinct random keys, spread over fresh tables filled to load 0.5, multiplicative hash in "
            "Python; times are quorvil's own per-operation nanoseconds, averaged over the operations that took "
            f"under {INTERRUPTED_NS // 1000} µs (longer ones were descheduled); "
            "same result = every operation succeeded"
        ],
    )
