"""Open addressing against separate chaining: mean probes and times over load factors and hash functions."""

import statistics

import quorvil
from table import print_table

SLOTS = 1024
LOAD_FACTORS = [0.25, 0.5, 0.75, 0.9]
MASK = 2**64 - 1

# Keys are signed 32-bit and may be negative, so every hash maps them into 0..2^64-1 first.
HASHES = {
    "identity": lambda key: key & MASK,
    "multiplicative": lambda key: ((key & MASK) * 0x9E3779B97F4A7C15 & MASK) >> 32,
    "python hash((key,))": lambda key: hash((key,)) & MASK,
}

TABLES = {
    "open addressing": quorvil.hashing.open_addressing_hash_table,
    "chaining": quorvil.hashing.separate_chaining_hash_table,
}


def key_sets(rng, count):
    """Random keys, and keys on a stride of 64 that fall into few slots under the identity."""
    keys = rng.sample(range(-(2**31), 2**31), 2 * count)
    start = rng.randrange(-(2**20), 2**20)
    strided = [start + 64 * step for step in range(2 * count)]
    rng.shuffle(strided)
    return {"random": keys, "stride 64": strided}


def measure(table_class, hash_function, present, absent):
    """Mean (probes, nanoseconds) of inserting `present`, finding it again and missing `absent`."""
    table = table_class(SLOTS, hash_function)
    means = []
    steps = ((table.insert, present, True), (table.search, present, True), (table.search, absent, False))
    for operation, keys, expected in steps:
        results = [operation(key) for key in keys]
        assert all(found == expected for found, _ in results)
        means.append(statistics.fmean(count for _, (_, count) in results))
        means.append(statistics.fmean(elapsed for _, (elapsed, _) in results))
    return means


def report(rng):
    count = int(max(LOAD_FACTORS) * SLOTS)
    for keys_name, keys in key_sets(rng, count).items():
        rows = []
        for hash_name, hash_function in HASHES.items():
            for load in LOAD_FACTORS:
                stored = int(load * SLOTS)
                present, absent = keys[:stored], keys[count : count + stored]
                row = [hash_name, load]
                for table_class in TABLES.values():
                    _, _, hit_probes, hit_ns, miss_probes, miss_ns = measure(table_class, hash_function, present, absent)
                    row += [hit_probes, miss_probes, round(hit_ns), round(miss_ns)]
                rows.append(row)
        print_table(
            f"Hash tables of {SLOTS} slots, {keys_name} keys: mean slots probed (open) or keys compared (chain) "
            "and nanoseconds per search that finds its key (hit) or not (miss)",
            ["hash", "load"] + [f"{table} {what}" for table in ("open", "chain") for what in ("hit", "miss", "hit ns", "miss ns")],
            rows,
        )
