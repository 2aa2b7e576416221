"""Hash tables: mean probes and nanoseconds per search over load factors, for several hash functions."""

from __future__ import annotations

import random
import statistics
from collections.abc import Callable, Sequence
from typing import Any

import quorvil
from quorvil_lab.experiments import seeded
from quorvil_lab.measure import Measurement, Progress, Recorder, Silent, interleave
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment

hashing: Any = quorvil.hashing

MASK = 2**64 - 1
GOLDEN = 0x9E3779B97F4A7C15
POOR_BITS = 8

# Keys are signed 32-bit ints, so every hash first maps them into 0 .. 2^64 - 1.
HASHES: dict[str, Callable[[int], int]] = {
    "identity": lambda key: key & MASK,
    "multiplicative": lambda key: ((key & MASK) * GOLDEN & MASK) >> 32,
    "hash((key,))": lambda key: hash((key,)) & MASK,
    f"low {POOR_BITS} bits": lambda key: key & (2**POOR_BITS - 1),
}
TABLES: dict[str, Any] = {
    "open addressing": hashing.open_addressing_hash_table,
    "chaining": hashing.separate_chaining_hash_table,
}
SEARCHES = ("successful", "unsuccessful")
INTERRUPTED = 20


class _Filled:
    """One table being filled key by key towards each load factor in turn."""

    def __init__(self, table_class: Any, slots: int, hash_function: Callable[[int], int]) -> None:
        self.table = table_class(slots, hash_function)
        self.stored: list[int] = []

    def fill(self, keys: Sequence[int]) -> None:
        for key in keys[len(self.stored) :]:
            stored, _ = self.table.insert(key)
            if not stored:
                raise RuntimeError("the table refused a key before it was full")
            self.stored.append(key)

    def searches(self, keys: Sequence[int]) -> Callable[[], Measurement]:
        """One pass of searches: mean nanoseconds per search, with the mean probes as a count.

        A search slower than INTERRUPTED times the pass's median time per probe was interrupted by
        the system (another process ran meanwhile): it is left out of the time, and counted.
        """

        def run() -> Measurement:
            outcomes = [self.table.search(key)[1] for key in keys]
            per_probe = statistics.median(elapsed / (probes + 1) for elapsed, probes in outcomes)
            kept = [elapsed for elapsed, probes in outcomes if elapsed <= INTERRUPTED * per_probe * (probes + 1)]
            return (
                sum(kept) / len(kept),
                {"probes": sum(probes for _, probes in outcomes) / len(keys), "interrupted": len(keys) - len(kept)},
            )

        return run


def _keys(rng: random.Random, count: int) -> list[int]:
    return rng.sample(range(-(2**31), 2**31), count)


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    slots: int | None = None,
    loads: Sequence[float] | None = None,
    hashes: Sequence[str] = tuple(HASHES),
) -> list[Experiment]:
    """Both tables × the chosen hash functions, filled through the load factors on the same keys.

    At each load factor every table runs passes of searches that find their key and of searches that
    miss, round-robin; a table whose pass took longer than the budget is filled no further.
    """
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    slots = slots or preset.hash_slots
    loads = tuple(loads or preset.hash_loads)
    searches = preset.hash_searches
    rng = seeded(seed, "hashing", slots)
    keys = _keys(rng, int(max(loads) * slots) + searches)
    present, absent = keys[: int(max(loads) * slots)], keys[len(keys) - searches :]
    experiment = Experiment(
        id="hashing",
        family="hashing",
        kind="hashing",
        title=f"Hash tables of {slots} slots: probes and time per search against the load factor",
        params={"slots": slots, "searches": searches, "repeats": repeats, "poor_hash_bits": POOR_BITS},
        notes=[
            "Open addressing counts slots examined (the empty slot that ends a miss included) and calls "
            "the hash function once per probe; chaining counts keys compared and calls it once per search.",
            "Keys are distinct random 32-bit ints; the missed keys are never stored.",
            f"Time per search leaves out searches slower than {INTERRUPTED} times the pass's median time per "
            "probe (interrupted by the system); points count them as 'interrupted'.",
        ],
    )
    recorder = Recorder(experiment, preset.budget_seconds)
    tables = {
        (table_name, hash_name): _Filled(TABLES[table_name], slots, HASHES[hash_name])
        for table_name in TABLES
        for hash_name in hashes
    }
    progress.start("hashing", len(loads))
    for load in loads:
        progress.advance(f"hashing, load factor {load:.2f}")
        count = int(load * slots)
        sample_rng = seeded(seed, "hashing", slots, load)
        found = sample_rng.sample(present[:count], min(searches, count))
        contenders: dict[str, Callable[[], Measurement]] = {}
        for (table_name, hash_name), filled in tables.items():
            label = f"{table_name} · {hash_name}"
            if not recorder.live(recorder.series(label, SEARCHES[0], "α", unit="ns")):
                continue
            filled.fill(present[:count])
            contenders[f"{label}|{SEARCHES[0]}"] = filled.searches(found)
            contenders[f"{label}|{SEARCHES[1]}"] = filled.searches(absent)
        for key, runs in interleave(contenders, repeats).items():
            label, search = key.split("|")
            series = recorder.series(label, search, "α", unit="ns")
            searched = len(found) if search == SEARCHES[0] else len(absent)
            point = recorder.record(series, count / slots, runs, {"keys": count, "searches": searched})
            # The budget is on a whole pass of searches, and both kinds of search stop together.
            for other in SEARCHES:
                what = f"the fastest pass of {searched} {search} searches took"
                seconds = min(point.samples) * searched * 1e-9
                recorder.cut_if_over(recorder.series(label, other, "α", unit="ns"), point.x, seconds, what)
    return [experiment]
