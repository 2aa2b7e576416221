"""The hashing family's animation: its options, its pseudo-code and steps, its ending and its GIF frame."""

from __future__ import annotations

from collections.abc import Callable, Iterator
from importlib import resources
from typing import TYPE_CHECKING, Any

from quorvil_lab import gif, user_code
from quorvil_lab.errors import InputError
from quorvil_lab.families.hashing import measure as experiments
from quorvil_lab.families.hashing import trace as family_trace
from quorvil_lab.measure import seeded
from quorvil_lab.scenes import FamilyScene, StepKind, Steps
from quorvil_lab.trace import Trace

if TYPE_CHECKING:
    from matplotlib.axes import Axes

TABLE_NAMES = {"open-addressing": "open addressing", "chaining": "chaining"}


def hash_function(name: str) -> Callable[[int], object]:
    """A hash function of the lab's by name, or any callable as MODULE:FUNCTION."""
    if name in experiments.HASHES:
        return experiments.HASHES[name]
    if ":" not in name:
        raise InputError(f"unknown hash {name!r}; choose from {', '.join(experiments.HASHES)} or MODULE:FUNCTION")
    try:
        return user_code.load(name)
    except InputError as error:
        raise type(error)(f"argument --hash: {error}") from None


def operations_for(keys: list[int], stored: int) -> list[tuple[str, int]]:
    """Inserts up to the load factor, then searches that hit and miss, and a search past a removed key."""
    present, absent = keys[:stored], keys[stored:]
    operations = [("insert", key) for key in present]
    operations += [("search", key) for key in present[-1:] + present[:1] + absent]
    if present:
        middle = present[len(present) // 2]
        operations += [("remove", middle), ("search", middle), ("search", present[-1])]
    return operations


def make(size: int, seed: int, table: str, load: float, hash: str) -> Trace:
    if not 0 <= load <= 1:
        raise InputError(f"--load must be from 0 to 1, not {load}")
    stored = int(load * size)
    keys = experiments.draw_keys(seeded(seed, "animate", "hashing", size), stored + 2)
    function = hash_function(hash)
    experiments.check_hash(hash, function, keys)
    result = family_trace.record(
        TABLE_NAMES[table], size, experiments.guarded(hash, function), operations_for(keys, stored)
    )
    result.params |= {"load factor": load, "hash": hash}
    return result


OPEN_ADDRESSING_LINES = (
    "operation(key):",
    "  for probe ← 0, 1, …, m − 1:",
    "    h ← hash(key)   (once per probe)",
    "    i ← (h mod m + probe) mod m;  examine slot i",
    "    insert: slot i holds no key → store key there",
    "    remove: key found → mark slot i DELETED",
    "    stop at the key, or at an EMPTY slot",
    "  return (done?, probes)",
)
CHAINING_LINES = (
    "operation(key):",
    "  h ← hash(key);  b ← h mod m   (once per operation)",
    "  for each key k of chain b, front first:",
    "    compare k with key; stop on a match",
    "  insert: key absent → put it at the front of chain b",
    "  remove: key present → unlink it",
    "  return (done?, keys compared)",
)
KINDS = {
    "open addressing": {
        "begin": StepKind("operation", 0, ("operations",)),
        "hash": StepKind("hash called", 2, ("hash calls",)),
        "probe": StepKind("slot examined", 3, ("probes",), work=True),
        "store": StepKind("key stored", 4, ("keys stored",)),
        "remove": StepKind("slot marked DELETED", 5, ("keys removed",), subtracts=("keys stored",)),
        "end": StepKind("result", 7),
    },
    "chaining": {
        "begin": StepKind("operation", 0, ("operations",)),
        "hash": StepKind("hash called", 1, ("hash calls",)),
        "compare": StepKind("key compared", 3, ("probes",), work=True),
        "store": StepKind("key put in front", 4, ("keys stored",)),
        "remove": StepKind("key unlinked", 5, ("keys removed",), subtracts=("keys stored",)),
        "end": StepKind("result", 6),
    },
}


def lines(recorded: Trace) -> tuple[str, ...]:
    return OPEN_ADDRESSING_LINES if recorded.params["table"] == "open addressing" else CHAINING_LINES


def kinds(recorded: Trace) -> dict[str, StepKind]:
    return KINDS[recorded.params["table"]]


def steps(recorded: Trace) -> Iterator[Steps]:
    for event in recorded.events:
        kind, *args = event
        if kind == "begin":
            yield [(kind, [family_trace.OPERATIONS.index(args[0]), args[1]])]
        elif kind == "hash":
            # Hash values reach 2^64, beyond the integers a page's numbers hold exactly.
            yield [(kind, [args[0], str(args[1])])]
        else:
            yield [(kind, [int(arg) if isinstance(arg, bool) else arg for arg in args])]


def ending(recorded: Trace, answer: dict[str, Any]) -> str:
    per = ", ".join(f"{answer[f'probes per {operation}']:g} per {operation}" for operation in family_trace.OPERATIONS
                    if f"probes per {operation}" in answer)  # fmt: skip
    return (
        f"{answer['keys stored']} keys in {answer['slots']} slots (occupancy {answer['occupancy']:.0%}); "
        f"{answer['probes']} probes: {per or 'no operation'}"
    )


def draw(axes: Axes, table: family_trace.State, recorded: Trace, finished: bool) -> None:
    from matplotlib.ticker import MaxNLocator

    held = [(0 if slot is None or slot == family_trace.DELETED else 1) if table.open else len(slot)
            for slot in table.slots]  # fmt: skip
    seen = set() if finished or not table.open else set(table.seen)
    gif.bars(axes, [max(count, 0.05) for count in held],
             ["#e07b00" if slot in seen else "#4a78c2" for slot in range(len(held))], width=0.9)  # fmt: skip
    axes.yaxis.set_major_locator(MaxNLocator(integer=True))  # keys, whole
    axes.set_xlabel("slot" if table.open else "bucket")


SCENE = FamilyScene(
    what="one hash table filled to a load factor, then searched",
    size=(32, 256),
    size_meaning="slots",
    options=(
        ("--table", {"choices": TABLE_NAMES, "default": "open-addressing", "help": "(default: open-addressing)"}),
        ("--load", {"type": float, "default": 0.9, "help": "load factor from 0 to 1 (default: 0.9)"}),
        ("--hash", {"default": "multiplicative", "metavar": "NAME", "help": f"{', '.join(experiments.HASHES)} "
                    "or MODULE:FUNCTION, found on the current folder and sys.path (default: multiplicative)"}),
    ),
    raced="--table",
    # The shared measure of a race: a slot examined or a key of a chain compared is one look at a stored key.
    work="probes",
    make=make,
    lines=lines,
    kinds=kinds,
    steps=steps,
    ending=ending,
    draw=draw,
    view=resources.files(__package__).joinpath("view.js"),
    showcase={"table": "open-addressing", "load": 0.9, "n": 32},
    race_showcase={"race": ("open-addressing", "chaining"), "load": 0.9, "n": 32},
    showcase_text="Watch open addressing at α = 0.9: each search walks through a cluster of full slots.",
    race_text="Race open addressing against chaining on the same keys and hash at α = 0.9, probe for probe.",
)  # fmt: skip
