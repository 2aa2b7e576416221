"""quorvil-lab animate: the command line over the animate views, one parser per family so that
`animate FAMILY --help` shows that family's own options."""

from __future__ import annotations

import argparse
import os
from pathlib import Path
from typing import TYPE_CHECKING, Any, NoReturn

from quorvil_lab import animate, checks
from quorvil_lab.errors import InputError
from quorvil_lab.files import write_atomic
from quorvil_lab.text import counted, number, plain

if TYPE_CHECKING:
    from rich.console import Console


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
        size = ", ".join(f"{animate.SIZE_MEANING[name]} ({name})" for name in animate.SIZES)
        size += " (default: " + ", ".join(f"{name} {default}" for name, (default, _) in animate.SIZES.items()) + ")"
    else:
        size = (
            f"{animate.SIZE_MEANING[family]}, at most {animate.SIZES[family][1]} (default: {animate.SIZES[family][0]})"
        )
    parser.add_argument("--n", type=int, metavar="N", default=default(None), help=f"size: {size}")
    parser.add_argument("--seed", type=_seed, default=default(animate.DEFAULT_SEED), metavar="SEED",
                        help=f"seed the input is drawn from, 0 to {checks.SEED_LIMIT - 1} (default: {animate.DEFAULT_SEED})")  # fmt: skip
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
    for family, options in animate.OPTIONS.items():
        own = families.add_parser(
            family, help=animate.WHAT[family], description=f"The trace of {animate.WHAT[family]}."
        )
        _common(own, family)
        group = own.add_argument_group(f"{family} options")
        for flag, settings in options:
            group.add_argument(flag, **settings)
        for owner, foreign in animate.OPTIONS.items():
            for flag, _ in foreign if owner != family else ():
                own.add_argument(flag, nargs="?", action=_refused(owner, family), default=argparse.SUPPRESS,
                                 dest=f"refused {flag}", help=argparse.SUPPRESS)  # fmt: skip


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
    keywords = [animate.option_keyword(flag, settings) for flag, settings in animate.OPTIONS[args.family]]
    recorded = animate.family_trace(args.family, args.n, args.seed, **{key: getattr(args, key) for key in keywords})
    try:
        write_atomic(out, animate.page(recorded))
        if args.gif is not None:
            from quorvil_lab.gif import write_gif

            write_gif(recorded, args.gif)
    except OSError as error:
        raise InputError(f"{error.filename}: {error.strerror or error}") from None
    totals = ", ".join(f"{name} {number(value)}" for name, value in recorded.totals.items())
    # Names come from the user (a hash of theirs): shown as written, never read as markup.
    console.print(
        plain(f"{recorded.algorithm}: {counted(len(recorded.events), 'event')}; {totals}"),
        markup=False,
        highlight=False,
    )
    console.print(plain(f"Page: {out.resolve()}"), markup=False, highlight=False, soft_wrap=True)
    return 0
