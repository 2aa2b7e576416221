"""quorvil-lab animate: the command line over the animate views, one parser per family so that
`animate FAMILY --help` shows that family's own options."""

from __future__ import annotations

import argparse
import contextlib
import os
from collections.abc import Callable
from pathlib import Path
from typing import TYPE_CHECKING, Any, NoReturn

from quorvil_lab import animate, checks
from quorvil_lab.errors import FolderError, InputError
from quorvil_lab.families import registered
from quorvil_lab.files import only_writer, writable_file, write_together
from quorvil_lab.scenes import scene
from quorvil_lab.text import plain

if TYPE_CHECKING:
    from rich.console import Console

    from quorvil_lab.trace import Trace


def _common(parser: argparse.ArgumentParser, path: Callable[[str], Path], family: str | None = None) -> None:
    """The options of every family. They may come before the family too, so a family's parser sets only those
    given after it, and keeps the defaults out."""

    def default(value: object) -> object:
        return value if family is None else argparse.SUPPRESS

    shown = animate.animated(registered())
    sizes = animate.sizes(shown)
    if family is None:
        size = ", ".join(f"{animate.size_meaning(record)} ({name})" for name, record in shown.items())
        size += " (default: " + ", ".join(f"{name} {default}" for name, (default, _) in sizes.items()) + ")"
    else:
        default_size, largest = sizes[family]
        size = f"{animate.size_meaning(shown[family])}, at most {largest} (default: {default_size})"
    parser.add_argument("--n", type=int, metavar="N", default=default(None), help=f"size: {size}")
    parser.add_argument("--seed", type=checks.option(checks.seed32), default=default(animate.DEFAULT_SEED),
                        metavar="SEED",
                        help=f"seed the input is drawn from, 0 to {checks.SEED_LIMIT - 1} (default: {animate.DEFAULT_SEED})")  # fmt: skip
    parser.add_argument("--out", type=path, default=default(None), metavar="FILE.html",
                        help="the page (default: FAMILY.html)")  # fmt: skip
    parser.add_argument("--gif", type=path, default=default(None), metavar="FILE.gif",
                        help="also a short animation for slides")  # fmt: skip


def _race(text: str) -> list[str]:
    return [name.strip() for name in text.split(",")]


def _refused(owner: str, family: str) -> type[argparse.Action]:
    """An option of `owner`'s given to `family`: named, rather than ignored or merely unrecognised."""

    class Refused(argparse.Action):
        def __call__(
            self, parser: argparse.ArgumentParser, namespace: object, values: object, option_string: str | None = None
        ) -> NoReturn:
            parser.error(f"{option_string} is an option of animate {owner}, not of animate {family}")

    return Refused


def add_parser(commands: Any, path: Callable[[str], Path]) -> None:
    """The animate command's arguments, on the subcommands of quorvil-lab: one parser per family, so that
    `animate FAMILY --help` shows that family's options. `path` reads a path given on the command line."""
    parser = commands.add_parser(
        "animate",
        help="write a page that plays a trace of one engine",
        description="Runs one of quorvil's engines on one input with a recording observer and writes a "
        "self-contained page that plays its steps, with the running pseudo-code line and live counters.",
    )
    _common(parser, path)
    families = parser.add_subparsers(dest="family", required=True, metavar="FAMILY",
                                     help="the family to trace; 'animate FAMILY --help' shows its own options")  # fmt: skip
    shown = animate.animated(registered())
    every = {family: animate.options(record) for family, record in shown.items()}
    for family, options in every.items():
        record = shown[family]
        own = families.add_parser(
            family, help=animate.what(record), description=f"The trace of {animate.what(record)}."
        )
        _common(own, path, family)
        group = own.add_argument_group(f"{family} options")
        for flag, settings in options:
            group.add_argument(flag, **settings)
        raced, _ = animate.raced_option(record)
        group.add_argument("--race", type=_race, metavar="A,B[,C,D]", default=None,
                           help=f"race {animate.LANES.start} to {animate.LANES.stop - 1} values of {raced} on the same "
                           f"input, lane beside lane, paced by their work: {', '.join(animate.contenders(record))}")  # fmt: skip
        for owner, foreign in every.items():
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
    try:
        writable_file(path)
    except FolderError as error:
        raise InputError(f"{option} {error}") from None
    if not folder.is_dir():
        raise InputError(f"{option} {path}: the folder {folder} does not exist")
    if not os.access(folder, os.W_OK):
        raise InputError(f"{option} {path}: the folder {folder} cannot be written")


def run(args: argparse.Namespace, console: Console) -> int:
    """The animate command: writes the page, and the GIF when asked for."""
    out = args.out if args.out is not None else args.start / f"{args.family}.html"
    writable(out, "--out")
    if args.gif is not None:
        writable(args.gif, "--gif", ".gif")
    # Held as a report's writer holds its folder: a page written into a report being written is one it never lists.
    with contextlib.ExitStack() as held:
        for target in (out, args.gif):
            if target is not None:
                held.enter_context(only_writer(target.parent))
        return _write(args, out, console)


def _write(args: argparse.Namespace, out: Path, console: Console) -> int:
    family = registered()[args.family]
    keywords = [animate.option_keyword(flag, settings) for flag, settings in animate.options(family)]
    chosen = {key: getattr(args, key) for key in keywords}
    race = getattr(args, "race", None)
    if race is not None and args.gif is not None:
        raise InputError("--gif draws one trace, not a race: leave out --gif or --race")
    if race is None:
        traces = [animate.family_trace(family, args.n, args.seed, **chosen)]
    else:
        traces = animate.race_traces(family, race, args.n, args.seed, registered(), **chosen)
    # Names come from the user (a hash of theirs): shown as written, never read as markup.
    shown = [scene(recorded) for recorded in traces]
    for lane in shown:
        _say(console, animate.summary(lane))
    written: dict[Path, bytes | str] = {out: animate.page(traces, shown)}
    if args.gif is not None:
        written[args.gif] = _gif(traces[0], console)
    write_together(written)  # the page and its GIF, or neither
    _say(console, f"Page: {out.resolve()}")
    if args.gif is not None:
        _say(console, f"GIF: {args.gif.resolve()}")
    return 0


def _say(console: Console, line: str) -> None:
    console.print(plain(line), markup=False, highlight=False, soft_wrap=True)


def _gif(recorded: Trace, console: Console) -> bytes:
    """The GIF, with its frames counted as they are drawn: a bar in a terminal, else a line now and then."""
    from quorvil_lab.gif import gif_data

    if console.is_terminal:
        from quorvil_lab.progress import rich_bars

        with rich_bars(console=console, transient=True) as bars:
            task = bars.add_task("GIF: drawing its frames", total=None)
            return gif_data(recorded, lambda done, total: bars.update(task, completed=done, total=total))
    told: set[int] = set()

    def tell(done: int, total: int) -> None:
        quarter = 4 * done // total
        if quarter not in told and done < total:  # the last is told by the line that names the file
            told.add(quarter)
            _say(console, f"GIF: {done} of {total} frames drawn")

    return gif_data(recorded, tell)
