"""quorvil-lab animate: a page that plays a trace of one of quorvil's engines, step by step.

The page is one self-contained HTML file: the scene travels inside it gzipped, and the player's script
unpacks it, so no network and no other file is needed.
"""

from __future__ import annotations

import base64
import gzip
import html
import json
import math
from collections.abc import Callable, Sequence
from importlib import resources
from pathlib import Path
from typing import Any

from quorvil_lab import checks, trace, yours
from quorvil_lab.errors import InputError
from quorvil_lab.experiments import graph as graph_experiments
from quorvil_lab.experiments import hashing as hashing_experiments
from quorvil_lab.experiments import knapsack as knapsack_experiments
from quorvil_lab.experiments import seeded
from quorvil_lab.experiments import sorting as sorting_experiments
from quorvil_lab.files import write_atomic
from quorvil_lab.scenes import scene

# Each family's size, its default and its largest: more would not be watched, only wait to load.
SIZES = {"sorting": (32, 1000), "hashing": (32, 256), "graph": (24, 300), "knapsack": (8, 30)}
SIZE_MEANING = {"sorting": "elements", "hashing": "slots", "graph": "edges", "knapsack": "items"}
TABLE_NAMES = {"open-addressing": "open addressing", "chaining": "chaining"}
KNAPSACK_RANGE = 20  # weights from 1 to this, so that the table of cells stays on a screen
MAX_KNAPSACK_CELLS = 2000
PLAYING_SECONDS = 20  # the default speed plays the whole trace in about this long
DEFAULT_SEED = 2026


Option = tuple[str, dict[str, Any]]
OPTIONS: dict[str, list[Option]] = {
    "sorting": [
        ("--pivot", {"choices": sorting_experiments.STRATEGIES, "default": "FIRST", "help": "(default: FIRST)"}),
        ("--shape", {"choices": sorting_experiments.SHAPES, "default": "sorted", "help": "(default: sorted)"}),
    ],
    "hashing": [
        ("--table", {"choices": TABLE_NAMES, "default": "open-addressing", "help": "(default: open-addressing)"}),
        ("--load", {"type": float, "default": 0.9, "help": "load factor from 0 to 1 (default: 0.9)"}),
        ("--hash", {"default": "multiplicative", "metavar": "NAME", "help": f"{', '.join(hashing_experiments.HASHES)} "
                    "or MODULE:FUNCTION, found on the current folder and sys.path (default: multiplicative)"}),
    ],
    "graph": [
        ("--kind", {"choices": graph_experiments.KINDS, "default": "sparse random", "help": "(default: sparse random)"}),
        ("--algorithm", {"choices": trace.ALGORITHMS, "default": "kruskal", "help": "(default: kruskal)"}),
    ],
    "knapsack": [
        ("--solver", {"choices": trace.SOLVERS, "default": "exact", "help": "(default: exact)"}),
        ("--class", {"dest": "instance_class", "choices": knapsack_experiments.CLASSES,
                     "default": "strongly correlated", "help": "(default: strongly correlated)"}),
    ],
}  # fmt: skip
"""Each family's own options, as the command line offers them (with argparse's settings): the keyword of the
family's trace (the flag's name, or its "dest"), what it may be and its default."""
WHAT = {
    "sorting": "quicksort of one input with one pivot strategy",
    "hashing": "one hash table filled to a load factor, then searched",
    "graph": "Kruskal's or Prim's spanning tree of one graph",
    "knapsack": "the exact or the greedy solver on one instance",
}


def _size(family: str, n: int | None) -> int:
    default, largest = SIZES[family]
    size = default if n is None else n
    if not 1 <= size <= largest:
        raise InputError(f"--n must be from 1 to {largest} for {family}, not {size}")
    return size


def option_keyword(flag: str, settings: dict[str, Any]) -> str:
    """The keyword a family's trace takes an option by."""
    return str(settings.get("dest", flag.removeprefix("--")))


def family_trace(family: str, n: int | None = None, seed: int = DEFAULT_SEED, **options: Any) -> trace.Trace:
    """A trace of `family`'s engine on one input of size `n` (the family's default if None) drawn from `seed`,
    with the family's own `options` (OPTIONS: the keyword, what it may be and its default)."""
    if family not in TRACES:
        raise InputError(f"unknown family {family!r}; choose from {', '.join(TRACES)}")
    chosen: dict[str, Any] = {}
    for flag, settings in OPTIONS[family]:
        keyword = option_keyword(flag, settings)
        chosen[keyword] = value = options.pop(keyword, settings["default"])
        if "choices" in settings and value not in settings["choices"]:
            raise InputError(f"{flag} must be one of {', '.join(settings['choices'])}, not {value!r}")
    if options:
        raise InputError(f"{', '.join(map(repr, options))}: not an option of animate {family}")
    return TRACES[family](_size(family, n), checks.seed32(seed, "seed"), **chosen)


def hash_function(name: str) -> Callable[[int], object]:
    """A hash function of the lab's by name, or any callable as MODULE:FUNCTION."""
    if name in hashing_experiments.HASHES:
        return hashing_experiments.HASHES[name]
    if ":" not in name:
        raise InputError(
            f"unknown hash {name!r}; choose from {', '.join(hashing_experiments.HASHES)} or MODULE:FUNCTION"
        )
    try:
        return yours.load(name)
    except InputError as error:
        raise type(error)(f"argument --hash: {error}") from None


def sorting_trace(size: int, seed: int, pivot: str, shape: str) -> trace.Trace:
    container = sorting_experiments.CONTAINERS["vector_int"]
    values = sorting_experiments.make_input(container, shape, size, seeded(seed, "animate", shape, size))
    return trace.sorting_trace(values, pivot, seed)


def hashing_operations(keys: list[int], stored: int) -> list[tuple[str, int]]:
    """Inserts up to the load factor, then searches that hit and miss, and a search past a removed key."""
    present, absent = keys[:stored], keys[stored:]
    operations = [("insert", key) for key in present]
    operations += [("search", key) for key in present[-1:] + present[:1] + absent]
    if present:
        middle = present[len(present) // 2]
        operations += [("remove", middle), ("search", middle), ("search", present[-1])]
    return operations


def hashing_trace(size: int, seed: int, table: str, load: float, hash: str) -> trace.Trace:
    if not 0 <= load <= 1:
        raise InputError(f"--load must be from 0 to 1, not {load}")
    stored = int(load * size)
    keys = hashing_experiments.draw_keys(seeded(seed, "animate", "hashing", size), stored + 2)
    function = hash_function(hash)
    yours.check_hash(hash, function, keys)
    operations = hashing_operations(keys, stored)
    result = trace.hashing_trace(TABLE_NAMES[table], size, yours.guarded(hash, function), operations)
    result.params |= {"load factor": load, "hash": hash}
    return result


def knapsack_trace(items: int, seed: int, solver: str, instance_class: str) -> trace.Trace:
    rng = seeded(seed, "animate", "knapsack", instance_class, items)
    instance = knapsack_experiments.make_instance(instance_class, items, KNAPSACK_RANGE, rng)
    if solver == "exact" and items * (instance.capacity + 1) > MAX_KNAPSACK_CELLS:
        raise InputError(f"the exact solver's table of {items} x {instance.capacity + 1} cells is too large to watch")
    result = trace.knapsack_trace(solver, instance.capacity, instance.values, instance.weights)
    result.params["class"] = instance_class
    return result


def graph_trace(edges: int, seed: int, kind: str, algorithm: str) -> trace.Trace:
    vertices, edge_list = graph_experiments.make_graph(kind, edges, seeded(seed, "animate", kind, edges))
    return trace.graph_trace(algorithm, vertices, edge_list, kind)


TRACES: dict[str, Callable[..., trace.Trace]] = {
    "sorting": sorting_trace,
    "hashing": hashing_trace,
    "graph": graph_trace,
    "knapsack": knapsack_trace,
}


def page(recorded: trace.Trace) -> str:
    """The self-contained page that plays the trace."""
    data = scene(recorded)
    packed = base64.b64encode(gzip.compress(json.dumps(data, separators=(",", ":")).encode(), mtime=0)).decode()
    speed = math.log10(min(max(len(data["steps"]) / PLAYING_SECONDS, 1), 100_000))
    template = resources.files("quorvil_lab").joinpath("player.html").read_text(encoding="utf-8")
    player = resources.files("quorvil_lab").joinpath("player.js").read_text(encoding="utf-8")
    title = html.escape(f"{recorded.algorithm}: a trace from quorvil's engine")
    filled = template.replace("__TITLE__", title).replace("__SPEED__", f"{round(speed * 4) / 4:g}")
    return filled.replace("__SCENE__", packed).replace("__PLAYER__", player)


def inline_page(recorded: trace.Trace) -> str:
    """The page in a frame of its own, for a notebook's output cell."""
    return f'<iframe srcdoc="{html.escape(page(recorded), quote=True)}" style="width: 100%; height: 720px; border: 0"></iframe>'


# The most telling case of each family, small enough to link from a report.
SHOWCASE: dict[str, dict[str, Any]] = {
    "sorting": {"pivot": "FIRST", "shape": "sorted", "n": 48},
    "hashing": {"table": "open-addressing", "load": 0.9, "n": 32},
    "graph": {"kind": "sparse random", "algorithm": "kruskal", "n": 24},
    "knapsack": {"solver": "exact", "n": 6},
}


def write_showcase(folder: Path, families: Sequence[str] = tuple(SHOWCASE)) -> dict[str, str]:
    """One small telling animation per family in `folder`; returns {family: file name relative to it}."""
    folder.mkdir(parents=True, exist_ok=True)
    written = {}
    for family, options in SHOWCASE.items():
        if family not in families:
            continue
        name = f"animation-{family}.html"
        recorded = family_trace(family, **options)
        write_atomic(folder / name, page(recorded))
        written[family] = name
    return written
