"""Hash tables: mean probes and nanoseconds per search over load factors, for several hash functions."""

from __future__ import annotations

import math
import operator
import random
import statistics
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any, SupportsIndex

import quorvil
from quorvil_lab import _trace, checks
from quorvil_lab.errors import AnswerMismatch, UserCodeError, failure_of_code, raised
from quorvil_lab.families.hashing.model import GROWTH_LOAD, HASH_NAMES, POOR_BITS, PROBES_ERROR, SEARCHES, TABLE_NAMES
from quorvil_lab.measure import (
    USER_SOURCE,
    Case,
    Contender,
    FamilyMeasure,
    Memory,
    Progress,
    Silent,
    Sweep,
    UserFunctionKind,
    counted_by_engine,
    own_clock,
    seeded,
)
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment, Params
from quorvil_lab.text import number
from quorvil_lab.user_code import shown

hashing: Any = quorvil.hashing

HASH_LIMIT = 2**64
HASH_EXPECTED = "expected an int from 0 to 2^64 - 1, the same for the same key every time"

MASK = 2**64 - 1
GOLDEN = 0x9E3779B97F4A7C15

# Keys are signed 32-bit ints, so every hash first maps them into 0 .. 2^64 - 1.
HASHES: dict[str, Callable[[int], int]] = dict(
    zip(
        HASH_NAMES,
        (
            lambda key: key & MASK,
            lambda key: ((key & MASK) * GOLDEN & MASK) >> 32,
            lambda key: hash((key,)) & MASK,
            lambda key: key & (2**POOR_BITS - 1),
        ),
        strict=True,
    )
)
TABLES: dict[str, Any] = dict(
    zip(TABLE_NAMES, (hashing.open_addressing_hash_table, hashing.separate_chaining_hash_table), strict=True)
)
PEAK_BYTES = dict(
    zip(TABLE_NAMES, (_trace.open_addressing_peak_bytes, _trace.separate_chaining_peak_bytes), strict=True)
)
"""The memory of each table, counted by the lab's build of it."""
INTERRUPTED = 20
GROWTH_DOUBLINGS = 6
"""Over n, the tables grow from a sixty-fourth of the run's slots to all of them, each filled to GROWTH_LOAD: seven
sizes, over which a flat series and one that grows as log n part by more than the noise of a few hundred
searches."""
NOTES = (
    "Open addressing counts slots examined (the empty slot that ends a miss included) and calls "
    "the hash function once per probe; chaining counts keys compared and calls it once per search.",
    "Keys are distinct random 32-bit ints; the missed keys are never stored.",
    f"Time per search leaves out searches slower than {INTERRUPTED} times the pass's median time per "
    "probe (interrupted by the system); points count them as 'interrupted'.",
)


class Filled:
    """One table filled key by key towards each case's keys in turn: the same table for every pass and both kinds
    of search while the cases keep its number of slots, a fresh one where a case asks for another."""

    def __init__(self, table_class: Any, hash_function: Callable[[int], int]) -> None:
        self.table_class, self.hash_function = table_class, hash_function
        self.table: Any = None
        self.slots = 0
        self.stored: list[int] = []

    def fill(self, slots: int, keys: Sequence[int]) -> None:
        if slots != self.slots:
            self.table, self.slots, self.stored = self.table_class(slots, self.hash_function), slots, []
        for key in keys[len(self.stored) :]:
            stored, _ = self.table.insert(key)
            if not stored:
                raise RuntimeError("the table refused a key before it was full")
            self.stored.append(key)


@dataclass(frozen=True)
class Load:
    """The input of one case: the table's slots, the keys stored in it, and the keys each kind of search looks for."""

    slots: int
    stored: list[int]
    searched: dict[str, list[int]]


def searched(table: str, hash_name: str, filled: Filled, search: str, from_user: bool = False) -> Contender:
    """Passes of searches on one table filled with the case's keys: the time per search by the table's own
    clock, with the mean probes as a count; every table must find each stored key and miss each other one.

    A search slower than INTERRUPTED times the pass's median time per probe was interrupted by the system
    (another process ran meanwhile): it is left out of the time, and counted.
    """

    def prepare(load: Load) -> list[int]:
        filled.fill(load.slots, load.stored)
        return load.searched[search]

    def call(keys: list[int]) -> list[tuple[bool, tuple[int, int]]]:
        return [filled.table.search(key) for key in keys]

    def seconds(outcomes: list[tuple[bool, tuple[int, int]]]) -> float:
        kept = uninterrupted([cost for _, cost in outcomes])
        return sum(kept) / len(kept) / 1e9

    def counts(outcomes: list[tuple[bool, tuple[int, int]]]) -> dict[str, float]:
        answer(outcomes)  # every pass, as its probes are what a point keeps
        costs = [cost for _, cost in outcomes]
        probes = [probes for _, probes in costs]
        mean = sum(probes) / len(probes)
        # In floats: statistics.stdev works in exact fractions, which costs more than the searches did.
        variance = sum((count - mean) ** 2 for count in probes) / max(len(probes) - 1, 1)
        error = (variance / len(probes)) ** 0.5
        return {"probes": mean, PROBES_ERROR: error, "interrupted": len(costs) - len(uninterrupted(costs))}

    def answer(outcomes: list[tuple[bool, tuple[int, int]]]) -> str:
        """What every table must say of its searches, whatever its hash: each found its key, or each missed. A wrong
        search stops the run, since its probes would measure a search that did not happen."""
        wrong = sum(found != (search == SEARCHES[0]) for found, _ in outcomes)
        if wrong:
            raise AnswerMismatch(
                f"the {table} table with the hash {hash_name!r} got {wrong} of {len(outcomes)} {search} searches "
                f"wrong, so their probes measure nothing; from the hash, {HASH_EXPECTED}"
            )
        return "every search right"

    source = USER_SOURCE if from_user else "quorvil"  # a hash of yours that raises is reported, and the run goes on
    return own_clock(
        f"{table} · {hash_name}", call, seconds, counts=counts, answer=answer, prepare=prepare, group=search, source=source,
        expects=HASH_EXPECTED, params={"table": table, "hash": hash_name, "search": search},
        # A search examines at most every slot, and a table keeps its slots a multiple of its keys: its probes
        # can grow no faster than n, however its keys pile up.
        ceiling="x",
        memory=table_memory(table, filled.hash_function),
    )  # fmt: skip


def table_memory(table: str, hash_function: Callable[[int], int]) -> Memory:
    """What a table of the case's slots allocates as its keys are inserted, counted by the lab's build of it: the
    searches allocate nothing, so this is what the table holds while they run."""
    return counted_by_engine(
        lambda load: PEAK_BYTES[table](load.slots, hash_function, load.stored),
        "counted exactly in the lab's build of the same table: the bytes its slots, chains and nodes ask operator new "
        "for as the case's keys are inserted into a table of its slots (the searches allocate nothing)",
    )


def uninterrupted(outcomes: Sequence[tuple[int, int]]) -> list[int]:
    """The times of the operations, each (nanoseconds, probes), that took at most INTERRUPTED times the median
    time per probe: those that took longer waited while another process ran."""
    per_probe = statistics.median(elapsed / (probes + 1) for elapsed, probes in outcomes)
    return [elapsed for elapsed, probes in outcomes if elapsed <= INTERRUPTED * per_probe * (probes + 1)]


def draw_keys(rng: random.Random, count: int) -> list[int]:
    """`count` distinct random 32-bit ints."""
    return rng.sample(range(-(2**31), 2**31), count)


def all_keys(preset: Preset, seed: int, slots: int | None = None, loads: Sequence[float] | None = None) -> list[int]:
    """Every key a run stores or searches: those stored up to the largest load factor, then those missed."""
    slots = slots or preset.of("hashing").hash_slots
    return draw_keys(
        seeded(seed, "hashing", slots),
        int(max(loads or preset.of("hashing").hash_loads) * slots) + preset.of("hashing").hash_searches,
    )


def growth_slots(slots: int) -> tuple[int, ...]:
    """The table sizes over n: `slots` and its halves down to a sixty-fourth of it, smallest first; two slots (one
    key) at least."""
    return tuple(slots >> halved for halved in range(GROWTH_DOUBLINGS, -1, -1) if slots >> halved >= 2)


def growth_keys(preset: Preset, seed: int, slots: int | None = None) -> list[int]:
    """Every key the tables over n store or search: those the largest stores (each smaller one stores the first
    of them), then those missed."""
    slots = slots or preset.of("hashing").hash_slots
    return draw_keys(
        seeded(seed, "hashing", "over n", slots), int(GROWTH_LOAD * slots) + preset.of("hashing").hash_searches
    )


def hashed(name: str, function: Callable[[int], object], key: int) -> int:
    """The hash of one key, or UserCodeError naming the hash when it raises or gives no int in 0 .. 2^64 - 1."""
    try:
        value = function(key)
    except BaseException as error:
        if not failure_of_code(error):
            raise
        raise UserCodeError(f"hash {name!r} {raised(error)} on the key {key}; {HASH_EXPECTED}") from None
    # What the tables take: an int, or what stands for one (numpy's).
    number = operator.index(value) if isinstance(value, SupportsIndex) else -1
    if not 0 <= number < HASH_LIMIT:
        raise UserCodeError(f"hash {name!r} returned {shown(value)} for the key {key}; {HASH_EXPECTED}")
    return number


def check_hash(name: str, function: Callable[[int], object], keys: Iterable[int]) -> None:
    """Hashes every key twice before a table does: a table would fail on a bad value in words about its binding,
    and would lose keys under a hash that changes its mind."""
    checked = guarded(name, function)
    for key in keys:
        checked(key)
        checked(key)


def guarded(name: str, function: Callable[[int], object]) -> Callable[[int], int]:
    """The hash checked on every call, where the calls are not timed: each value, and that a key hashes to what it
    hashed to before (a table and its trace would otherwise part ways over the same key)."""
    seen: dict[int, int] = {}

    def checked(key: int) -> int:
        value = hashed(name, function, key)
        if seen.setdefault(key, value) != value:
            raise UserCodeError(f"hash {name!r} gave {seen[key]} and then {value} for the key {key}; {HASH_EXPECTED}")
        return value

    return checked


def checked(
    user_functions: Mapping[str, Callable[[int], int]] | None, keys: Sequence[int]
) -> dict[str, Callable[[int], int]]:
    """Hash functions of yours, each called twice on every key before a table is: see check_hash."""
    user_functions = checks.own_names("hash", user_functions or {}, HASHES, "hashing")
    for name, function in user_functions.items():
        check_hash(name, function, keys)
    return user_functions


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    slots: int | None = None,
    loads: Sequence[float] | None = None,
    lab_hashes: Sequence[str] = HASH_NAMES,
    into: list[Experiment] | None = None,
    user_functions: Mapping[str, Callable[[int], int]] | None = None,
    tables: Sequence[str] = TABLE_NAMES,
    searches: Sequence[str] = SEARCHES,
    keys: Sequence[int] | None = None,
) -> list[Experiment]:
    """The chosen tables × the lab's chosen hash functions and `user_functions` (hash functions of your own by name,
    from an int key to an int from 0 to 2^64 - 1), filled through the load factors on the same keys; then the same
    over n: tables holding `keys` keys each (default: tables of `growth_slots(slots)` slots), each filled to the load
    factor GROWTH_LOAD. Each table runs the chosen `searches`.

    At each load factor, and each size, every table runs passes of searches that find their key and of searches
    that miss, in turns; a table whose pass took longer than the budget is filled no further.
    """
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    slots = slots or preset.of("hashing").hash_slots
    loads = tuple(loads or preset.of("hashing").hash_loads)
    count = preset.of("hashing").hash_searches
    sizes = growth_slots(slots) if keys is None else tuple(math.ceil(stored / GROWTH_LOAD) for stored in keys)
    drawn, grown = all_keys(preset, seed, slots, loads), growth_keys(preset, seed, sizes[-1])
    user_functions = checked(user_functions, drawn + grown)
    functions = {name: HASHES[name] for name in lab_hashes} | user_functions
    chosen = contenders(functions, user_functions, tables, searches)
    experiments = [] if into is None else into
    over_load = Experiment(
        id="hashing",
        family="hashing",
        kind="hashing",
        title=f"Hash tables of {slots} slots: probes and time per search against the load factor",
        params={"slots": slots, "searches": count, "repeats": repeats, "poor_hash_bits": POOR_BITS},
        notes=list(NOTES),
    )
    progress.start("hashing", len(loads) + len(sizes))
    experiments.append(over_load)
    present, absent = drawn[: int(max(loads) * slots)], drawn[len(drawn) - count :]
    cases = [
        searched_case(present, absent, slots, int(load * slots), count, seeded(seed, "hashing", slots, load),
                      f"hashing, load factor {load:.2f}")
        for load in loads
    ]  # fmt: skip
    Sweep(over_load, "α", preset.budget_seconds, repeats, progress).run(cases, chosen)
    over_n = Experiment(
        id="hashing-growth",
        family="hashing",
        kind="hashing-growth",
        title=f"Hash tables at load factor {GROWTH_LOAD:g}: probes and time per search against the keys stored",
        params={"load": GROWTH_LOAD, "searches": count, "repeats": repeats, "poor_hash_bits": POOR_BITS},
        notes=[f"Tables of {number(sizes[0])} to {number(sizes[-1])} slots, each holding half as many keys.", *NOTES],
    )
    experiments.append(over_n)
    present, absent = grown[: int(GROWTH_LOAD * sizes[-1])], grown[len(grown) - count :]
    cases = [
        searched_case(present, absent, size, int(GROWTH_LOAD * size), count, seeded(seed, "hashing", "over n", size),
                      f"hashing, {number(size)} slots at load factor {GROWTH_LOAD:g}", over_n=True)
        for size in sizes
    ]  # fmt: skip
    Sweep(over_n, "n", preset.budget_seconds, repeats, progress).run(cases, chosen)
    return experiments


def contenders(
    functions: Mapping[str, Callable[[int], int]],
    user_functions: Mapping[str, object],
    tables: Sequence[str] = TABLE_NAMES,
    kinds: Sequence[str] = SEARCHES,
) -> list[Contender]:
    """The kinds of search on a table of each kind for each hash function, the searches sharing one table."""
    found = []
    for table in tables:
        for name, function in functions.items():
            filled = Filled(TABLES[table], function)
            found += [searched(table, name, filled, search, from_user=name in user_functions) for search in kinds]
    return found


def searched_case(
    present: list[int],
    absent: list[int],
    slots: int,
    stored: int,
    count: int,
    rng: random.Random,
    description: str,
    over_n: bool = False,
) -> Case:
    """A table of `slots` slots holding the first `stored` keys of `present`: up to `count` of them are searched
    for, drawn by `rng`, and every key of `absent`. Its size is the load factor, or the keys stored `over_n`."""

    def build() -> tuple[Load, float, Params]:
        found = rng.sample(present[:stored], min(count, stored))
        searched = {SEARCHES[0]: found, SEARCHES[1]: absent}
        params: Params = {"keys": stored, "hits": len(found), "misses": len(absent)}
        return Load(slots, present[:stored], searched), x, params | ({"slots": slots} if over_n else {})

    x = stored if over_n else stored / slots
    return Case(SEARCHES[0], x, {}, build, description)


def _checked_user_functions(
    user_functions: Mapping[str, Callable[..., Any]], preset: Preset, seed: int
) -> dict[str, Callable[..., Any]]:
    return checked(user_functions, all_keys(preset, seed) + growth_keys(preset, seed))


MEASURE = FamilyMeasure(
    run,
    tuple(HASHES),
    UserFunctionKind("hashes", _checked_user_functions,
                     "an int key to an int from 0 to 2^64 - 1, driven through both hash tables",
                     flag="--hash", kind="hash", every=True),
    machine_counts=("interrupted",),
)  # fmt: skip
