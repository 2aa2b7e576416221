"""Open addressing against separate chaining: mean probes and times over load factors and hash functions."""

import random
import statistics
from collections.abc import Callable, Sequence

import quorvil
from table import print_table

SLOTS = 1024
LOAD_FACTORS = [0.25, 0.5, 0.75, 0.9]
MASK = 2**64 - 1

# Keys are signed 32-bit and may be negative, so every hash maps them into 0..2^64-1 first.
HASHES: dict[str, Callable[[int], int]] = {
    "identity": lambda key: key & MASK,
    "multiplicative": lambda key: ((key & MASK) * 0x9E3779B97F4A7C15 & MASK) >> 32,
    "python hash((key,))": lambda key: hash((key,)) & MASK,
}

COLUMNS = ("hit", "miss", "hit ns", "miss ns")

TableType = type[quorvil.hashing.open_addressing_hash_table] | type[quorvil.hashing.separate_chaining_hash_table]
TABLES: dict[str, TableType] = {
    "open": quorvil.hashing.open_addressing_hash_table,
    "chain": quorvil.hashing.separate_chaining_hash_table,
}


def key_sets(rng: random.Random, count: int) -> dict[str, list[int]]:
    """Random keys, and keys on a stride of 64 that fall into few slots under the identity."""
    keys = rng.sample(range(-(2**31), 2**31), 2 * count)
    start = rng.randrange(-(2**20), 2**20)
    strided = [start + 64 * step for step in range(2 * count)]
    rng.shuffle(strided)
    return {"random": keys, "stride 64": strided}


def search_means(
    table_class: TableType, hash_function: Callable[[int], int], present: Sequence[int], absent: Sequence[int]
) -> list[float]:
    """Mean probes and nanoseconds of the searches that find `present` and of those that miss `absent`."""
    table = table_class(SLOTS, hash_function)
    for key in present:
        assert table.insert(key)[0]
    probes: list[float] = []
    nanoseconds: list[float] = []
    for keys, expected in ((present, True), (absent, False)):
        results = [table.search(key) for key in keys]
        assert all(found == expected for found, _ in results)
        probes.append(statistics.fmean(count for _, (_, count) in results))
        nanoseconds.append(round(statistics.fmean(elapsed for _, (elapsed, _) in results)))
    return probes + nanoseconds


def report(rng: random.Random) -> None:
    count = int(max(LOAD_FACTORS) * SLOTS)
    for keys_name, keys in key_sets(rng, count).items():
        rows: list[list[object]] = []
        for hash_name, hash_function in HASHES.items():
            for load in LOAD_FACTORS:
                stored = int(load * SLOTS)
                present, absent = keys[:stored], keys[count : count + stored]
                row: list[object] = [hash_name, load]
                for table_class in TABLES.values():
                    row += search_means(table_class, hash_function, present, absent)
                rows.append(row)
        print_table(
            f"Hash tables of {SLOTS} slots, {keys_name} keys: mean slots probed (open) or keys compared (chain) "
            "and nanoseconds per search that finds its key (hit) or not (miss)",
            ["hash", "load"] + [f"{table} {what}" for table in TABLES for what in COLUMNS],
            rows,
        )
