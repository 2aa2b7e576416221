"""quorvil-lab animate: a page that plays a trace of one of quorvil's engines, step by step.

The page is one self-contained HTML file: the scene travels inside it gzipped, and the player's script
unpacks it, so no network and no other file is needed.
"""

from __future__ import annotations

import argparse
import base64
import gzip
import html
import json
import math
import os
from collections.abc import Callable, Sequence
from importlib import resources
from pathlib import Path
from typing import TYPE_CHECKING, Any, NoReturn

from quorvil_lab import checks, trace, yours
from quorvil_lab.errors import InputError
from quorvil_lab.experiments import graph as graph_experiments
from quorvil_lab.experiments import hashing as hashing_experiments
from quorvil_lab.experiments import knapsack as knapsack_experiments
from quorvil_lab.experiments import seeded
from quorvil_lab.experiments import sorting as sorting_experiments
from quorvil_lab.files import write_atomic
from quorvil_lab.scenes import scene
from quorvil_lab.text import plain

if TYPE_CHECKING:
    from rich.console import Console

# Each family's size, its default and its largest: more would not be watched, only wait to load.
SIZES = {"sorting": (32, 1000), "hashing": (32, 256), "graph": (24, 300), "knapsack": (8, 30)}
SIZE_MEANING = {"sorting": "elements", "hashing": "slots", "graph": "edges", "knapsack": "items"}
TABLE_NAMES = {"open-addressing": "open addressing", "chaining": "chaining"}
KNAPSACK_RANGE = 20  # weights from 1 to this, so that the table of cells stays on a screen
MAX_KNAPSACK_CELLS = 2000
PLAYING_SECONDS = 20  # the default speed plays the whole trace in about this long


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
"""Each family's own options: given to another family, they are refused by name."""
WHAT = {
    "sorting": "quicksort of one input with one pivot strategy",
    "hashing": "one hash table filled to a load factor, then searched",
    "graph": "Kruskal's or Prim's spanning tree of one graph",
    "knapsack": "the exact or the greedy solver on one instance",
}


def _seed(text: str) -> int:
    try:
        return checks.seed32(text)
    except InputError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _common(parser: argparse.ArgumentParser, family: str | None = None) -> None:
    """The options of every family. They may come before the family too, so a family's parser sets only those
    given after it, and keeps the defaults out."""

    def default(value: object) -> object:
        return value if family is None else argparse.SUPPRESS

    if family is None:
        size = ", ".join(f"{SIZE_MEANING[name]} ({name})" for name in SIZES)
        size += " (default: " + ", ".join(f"{name} {default}" for name, (default, _) in SIZES.items()) + ")"
    else:
        size = f"{SIZE_MEANING[family]}, at most {SIZES[family][1]} (default: {SIZES[family][0]})"
    parser.add_argument("--n", type=int, metavar="N", default=default(None), help=f"size: {size}")
    parser.add_argument("--seed", type=_seed, default=default(2026), metavar="SEED",
                        help=f"seed the input is drawn from, 0 to {checks.SEED_LIMIT - 1} (default: 2026)")  # fmt: skip
    parser.add_argument("--out", type=Path, default=default(None), metavar="FILE.html",
                        help="the page (default: FAMILY.html)")  # fmt: skip
    parser.add_argument("--gif", type=Path, default=default(None), metavar="FILE.gif",
                        help="also a short animation for slides")  # fmt: skip


def _refused(owner: str, family: str) -> type[argparse.Action]:
    """An option of `owner`'s given to `family`: named, rather than ignored or merely unrecognised."""

    class Refused(argparse.Action):
        def __call__(
            self, parser: argparse.ArgumentParser, namespace: object, values: object, option_string: str | None = None
        ) -> NoReturn:
            parser.error(f"{option_string} is an option of animate {owner}, not of animate {family}")

    return Refused


def add_parser(commands: Any) -> None:
    """The animate command's arguments, on the subcommands of quorvil-lab: one parser per family, so that
    `animate FAMILY --help` shows that family's options."""
    parser = commands.add_parser(
        "animate",
        help="write a page that plays a trace of one engine",
        description="Runs one of quorvil's engines on one input with a recording observer and writes a "
        "self-contained page that plays its steps, with the running pseudo-code line and live counters.",
    )
    _common(parser)
    families = parser.add_subparsers(dest="family", required=True, metavar="FAMILY",
                                     help="the family to trace; 'animate FAMILY --help' shows its own options")  # fmt: skip
    for family, options in OPTIONS.items():
        own = families.add_parser(family, help=WHAT[family], description=f"The trace of {WHAT[family]}.")
        _common(own, family)
        group = own.add_argument_group(f"{family} options")
        for flag, settings in options:
            group.add_argument(flag, **settings)
        for owner, foreign in OPTIONS.items():
            for flag, _ in foreign if owner != family else ():
                own.add_argument(flag, nargs="?", action=_refused(owner, family), default=argparse.SUPPRESS,
                                 dest=f"refused {flag}", help=argparse.SUPPRESS)  # fmt: skip


def _size(family: str, n: int | None) -> int:
    default, largest = SIZES[family]
    size = default if n is None else n
    if not 1 <= size <= largest:
        raise InputError(f"--n must be from 1 to {largest} for {family}, not {size}")
    return size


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


def sorting_trace(args: argparse.Namespace) -> trace.Trace:
    size = _size("sorting", args.n)
    container = sorting_experiments.CONTAINERS["vector_int"]
    values = sorting_experiments.make_input(container, args.shape, size, seeded(args.seed, "animate", args.shape, size))
    return trace.sorting_trace(values, args.pivot, args.seed)


def hashing_operations(keys: list[int], stored: int) -> list[tuple[str, int]]:
    """Inserts up to the load factor, then searches that hit and miss, and a search past a removed key."""
    present, absent = keys[:stored], keys[stored:]
    operations = [("insert", key) for key in present]
    operations += [("search", key) for key in present[-1:] + present[:1] + absent]
    if present:
        middle = present[len(present) // 2]
        operations += [("remove", middle), ("search", middle), ("search", present[-1])]
    return operations


def hashing_trace(args: argparse.Namespace) -> trace.Trace:
    size = _size("hashing", args.n)
    if not 0 <= args.load <= 1:
        raise InputError(f"--load must be from 0 to 1, not {args.load}")
    stored = int(args.load * size)
    keys = hashing_experiments.draw_keys(seeded(args.seed, "animate", "hashing", size), stored + 2)
    function = hash_function(args.hash)
    yours.check_hash(args.hash, function, keys)
    operations = hashing_operations(keys, stored)
    result = trace.hashing_trace(TABLE_NAMES[args.table], size, yours.guarded(args.hash, function), operations)
    result.params |= {"load factor": args.load, "hash": args.hash}
    return result


def knapsack_trace(args: argparse.Namespace) -> trace.Trace:
    items = _size("knapsack", args.n)
    rng = seeded(args.seed, "animate", "knapsack", args.instance_class, items)
    instance = knapsack_experiments.make_instance(args.instance_class, items, KNAPSACK_RANGE, rng)
    if args.solver == "exact" and items * (instance.capacity + 1) > MAX_KNAPSACK_CELLS:
        raise InputError(f"the exact solver's table of {items} x {instance.capacity + 1} cells is too large to watch")
    result = trace.knapsack_trace(args.solver, instance.capacity, instance.values, instance.weights)
    result.params["class"] = args.instance_class
    return result


def graph_trace(args: argparse.Namespace) -> trace.Trace:
    edges = _size("graph", args.n)
    vertices, edge_list = graph_experiments.make_graph(args.kind, edges, seeded(args.seed, "animate", args.kind, edges))
    return trace.graph_trace(args.algorithm, vertices, edge_list, args.kind)


TRACES: dict[str, Callable[[argparse.Namespace], trace.Trace]] = {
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


def writable(path: Path, option: str, suffix: str = "") -> None:
    """Refuses a file that could not be written, before any work is done: a file written in part is worse than
    none."""
    if suffix and path.suffix.lower() != suffix:
        raise InputError(f"{option} {path}: expected a file name ending in {suffix}")
    folder = path.parent
    if path.is_dir():
        raise InputError(f"{option} {path} is a folder")
    if not folder.is_dir():
        raise InputError(f"{option} {path}: the folder {folder} does not exist")
    if not os.access(folder, os.W_OK):
        raise InputError(f"{option} {path}: the folder {folder} cannot be written")


def run(args: argparse.Namespace, console: Console) -> int:
    """The animate command: writes the page, and the GIF when asked for."""
    out = args.out if args.out is not None else Path(f"{args.family}.html")
    writable(out, "--out")
    if args.gif is not None:
        writable(args.gif, "--gif", ".gif")
    recorded = TRACES[args.family](args)
    try:
        write_atomic(out, page(recorded))
        if args.gif is not None:
            from quorvil_lab.gif import write_gif

            write_gif(recorded, args.gif)
    except OSError as error:
        raise InputError(f"{error.filename}: {error.strerror or error}") from None
    totals = ", ".join(f"{name} {value}" for name, value in recorded.totals.items())
    # Names come from the user (a hash of theirs): shown as written, never read as markup.
    console.print(
        plain(f"{recorded.algorithm}: {len(recorded.events)} events; {totals}"), markup=False, highlight=False
    )
    console.print(plain(f"Page: {out.resolve()}"), markup=False, highlight=False, soft_wrap=True)
    return 0


# The most telling case of each family, small enough to link from a report.
SHOWCASE = {
    "sorting": ["sorting", "--pivot", "FIRST", "--shape", "sorted", "--n", "48"],
    "hashing": ["hashing", "--table", "open-addressing", "--load", "0.9", "--n", "32"],
    "graph": ["graph", "--kind", "sparse random", "--algorithm", "kruskal", "--n", "24"],
    "knapsack": ["knapsack", "--solver", "exact", "--n", "6"],
}


def write_showcase(folder: Path, families: Sequence[str] = tuple(SHOWCASE)) -> dict[str, str]:
    """One small telling animation per family in `folder`; returns {family: file name relative to it}."""
    parser = argparse.ArgumentParser()
    add_parser(parser.add_subparsers())
    folder.mkdir(parents=True, exist_ok=True)
    written = {}
    for family, argv in SHOWCASE.items():
        if family not in families:
            continue
        name = f"animation-{family}.html"
        recorded = TRACES[family](parser.parse_args(["animate", *argv]))
        write_atomic(folder / name, page(recorded))
        written[family] = name
    return written
