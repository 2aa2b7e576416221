"""The quorvil-lab command: a thin layer over the library that measures, reports and redraws."""

from __future__ import annotations

import argparse
import importlib
import json
import os
import signal
import sys
import threading
from collections.abc import Callable, Sequence
from pathlib import Path
from types import FrameType, TracebackType
from typing import TYPE_CHECKING, Any, NoReturn, Self

from quorvil_lab import checks, user_code
from quorvil_lab.errors import InputError, LabError, NothingInCommon, SchemaError, Stopped, StoppingHandler
from quorvil_lab.families import registered
from quorvil_lab.presets import presets_of
from quorvil_lab.text import plain

if TYPE_CHECKING:
    from rich.console import Console
    from rich.text import Text

    from quorvil_lab.measure import UserFunctionKind
    from quorvil_lab.report import Report, Table
    from quorvil_lab.results import Results

LAB_EXTRA = ("numpy", "matplotlib", "rich")
USAGE_ERROR = 2
SIGNALLED = 128  # a shell reports a command stopped by a signal as 128 + its number: 130 for SIGINT, 143 for SIGTERM
PIPED_WIDTH = 10_000
"""Output that is not a terminal (a pipe, a CI log) keeps whole lines: tables and notes are never wrapped."""


class UsageError(InputError):
    """Bad input from the command line: one line for the user and exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


def _callable(text: str) -> tuple[str, Callable[..., Any]]:
    """NAME=MODULE:FUNCTION, the module imported from the current folder or sys.path."""
    name, equals, target = text.partition("=")
    if not (name and equals):
        raise argparse.ArgumentTypeError(f"expected NAME=MODULE:FUNCTION, not {text!r}")
    try:
        return name, user_code.load(target)
    except InputError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _by_name(given: Sequence[tuple[str, Callable[..., Any]]], option: str) -> dict[str, Callable[..., Any]]:
    """The functions given with `option`, by name; a name given twice would silently keep the second."""
    named: dict[str, Callable[..., Any]] = {}
    for name, function in given:
        if name in named:
            raise UsageError(f"{option} {name!r} is given twice; give each its own name")
        named[name] = function
    return named


def _user_function_options(run: argparse.ArgumentParser) -> dict[str, str]:
    """An option for each kind of function of yours a family takes (--contender, --hash), said as the families say
    it; returns each option's keyword of the library's `run` by its flag."""
    kinds: dict[str, list[tuple[str, UserFunctionKind]]] = {}
    for name, family in registered().items():
        if family.measure.user_functions:
            kinds.setdefault(family.measure.user_functions.flag, []).append((name, family.measure.user_functions))
    for flag, takers in kinds.items():
        kind = takers[0][1]
        takes = "; ".join(f"{name}: {taker.takes}" for name, taker in takers if taker.takes)
        joins = "in every family chosen that takes one" if kind.every else "in the one family chosen that takes one"
        run.add_argument(flag, action="append", type=_callable, default=[], metavar="NAME=MODULE:FUNCTION",
                         dest=kind.option, help=f"a {kind.kind} of yours, measured under NAME {joins} ({takes}); MODULE "
                         "is found on the current folder and sys.path; may be given more than once")  # fmt: skip
    return {flag: takers[0][1].option for flag, takers in kinds.items()}


def _filter_options(run: argparse.ArgumentParser) -> tuple[str, ...]:
    """An option for each filter the families declare (--container, --graph-kind), repeatable; returns their
    keywords of the library's `run`, which are also where the parser keeps them."""
    for keyword, takers in checks.filters_of(registered()).items():
        declared = takers[0][1]
        choices = "; ".join(f"{name}: {', '.join(each.choices)}" for name, each in takers).replace("%", "%%")
        run.add_argument(declared.flag, action="append", dest=keyword, metavar=declared.noun.upper().replace(" ", "_"),
                         help=f"which {declared.noun} to measure ({choices}); may be given more than once "
                         "(default: every one)")  # fmt: skip
    return tuple(checks.filters_of(registered()))


def _sizes_help() -> str:
    meanings = "; ".join(
        f"{name}: {axis.meaning}" + (f", {axis.least} or more" if axis.least > 1 else "")
        for name, family in registered().items()
        if (axis := family.model.size_axis)
    )
    # A family's words are its own: argparse would read a % in them as a placeholder.
    return ("sizes to measure in place of the preset's: A..B doubles from A up to B (8..4096), a,b,c lists them; a "
            f"size is each family's own measure ({meanings.replace('%', '%%')})")  # fmt: skip


def _paths_from(start: Path) -> Callable[[str], Path]:
    """Paths given on the command line, made absolute against the folder the command started in: a contender's code
    may change the current folder while it is imported or runs, and must not move the report or its lock."""
    return lambda text: start / text


def _parser(start: Path) -> argparse.ArgumentParser:
    path = _paths_from(start)
    names = ", ".join(registered())
    parser = _Parser(
        prog="quorvil-lab",
        description="Measures quorvil's algorithms, fits how their cost grows, draws theory over the "
        "measurements and writes a report folder (results.json, PNG plots, index.html).",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=_Parser)
    run = commands.add_parser("run", help="measure families and write the report", description="Measures the "
                              "chosen families (default: all), shows progress, prints a summary table per family "
                              "and writes the report folder.")  # fmt: skip
    run.add_argument("families", nargs="*", metavar="FAMILY", help=f"families to measure: {names} (default: all)")
    run.add_argument("--preset", default="quick", help="sizes, repeats and time budget: "
                     + "; ".join(f"{p.name}: {p.description}" for p in presets_of({}).values()) + " (default: quick)")  # fmt: skip
    run.add_argument("--out", type=path, default="lab-report", metavar="DIR",
                     help="report folder, created if needed (default: lab-report)")  # fmt: skip
    run.add_argument(
        "--seed",
        type=checks.option(checks.whole),
        default=2026,
        help="seed every input is drawn from, so a run repeats exactly (default: 2026)",
    )
    run.set_defaults(user_functions=_user_function_options(run))
    run.add_argument("--repeats", type=checks.option(checks.at_least_one), metavar="K",
                     help="repeats per point, 1 or more; each point is their median (default: the preset's)")  # fmt: skip
    run.add_argument("--sizes", type=checks.option(checks.sizes), metavar="A..B|a,b,c", help=_sizes_help())
    run.add_argument("--budget", type=checks.option(checks.budget), metavar="SECONDS",
                     help="seconds a call may take: a series stops growing after a size whose fastest call took "
                     "longer (default: the preset's, " + ", ".join(f"{p.name} {p.budget_seconds:g}" for p in
                     presets_of({}).values()) + ")")  # fmt: skip
    run.set_defaults(filters=_filter_options(run))
    report = commands.add_parser("report", help="redraw plots and index.html from a results.json",
                                 description="Redraws every plot and index.html from saved results, without measuring.")  # fmt: skip
    report.add_argument("results", type=path, metavar="RESULTS.json", help="results file written by 'quorvil-lab run'")
    report.add_argument("--out", type=path, metavar="DIR", help="report folder (default: the folder of RESULTS.json)")
    compare = commands.add_parser("compare", help="compare two results.json: what got faster or slower, and whether "
                                  "it is real", description="Per series and size present in both runs: the ratio "
                                  "new/base with its 95% interval and whether the change stands out of the noise the "
                                  "runs show. Prints the changes, largest first, and writes comparison.json, a ratio "
                                  "plot per family and index.html.")  # fmt: skip
    compare.add_argument("base", type=path, metavar="BASE.json", help="results file of the run before")
    compare.add_argument("new", type=path, metavar="NEW.json", help="results file of the run after")
    compare.add_argument("--out", type=path, metavar="DIR",
                         help="comparison folder (default: 'comparison' in the folder of NEW.json)")  # fmt: skip
    bench = commands.add_parser("bench", help="quorvil against its peers at large sizes, with the native baselines",
                                description="Measures quorvil beside its peers and native baselines at large sizes, "
                                "prints a table of rows per family (time, peak memory beside its bound, each peer's "
                                "time, the ratio and whether the answers agree) and writes results.json, which "
                                "'report' draws and 'compare' reads.")  # fmt: skip
    bench.add_argument("families", nargs="*", metavar="FAMILY", help=f"families to measure: {names} (default: all)")
    bench.add_argument("--quick", action="store_true", help="fewer runs, networkx on a smaller graph")
    bench.add_argument("--seed", type=int, default=2026, help="seed every input is drawn from (default: 2026)")
    bench.add_argument("--out", type=path, default="bench-report", metavar="DIR",
                       help="folder of results.json, created if needed (default: bench-report)")  # fmt: skip
    # Imported here, not at the top: the page's templates and the traces load only for a command line.
    from quorvil_lab.animate_command import add_parser

    add_parser(commands, path)
    parser.set_defaults(start=start)
    return parser


def _check_out(folder: Path, files: Sequence[str] = ("results.json", "index.html")) -> None:
    """Refuses a folder that is a file or cannot be written, or whose `files` could not be replaced, before any time
    is spent measuring."""
    from quorvil_lab.files import writable_file

    checks.writable_folder(folder, "--out")
    for name in files:
        writable_file(folder / name)


def _missing_lab_extra() -> list[str]:
    missing = []
    for name in LAB_EXTRA:
        try:
            importlib.import_module(name)
        except ImportError:
            missing.append(name)
    return missing


def _load(path: Path) -> Results:
    from quorvil_lab.runner import load_results

    if not path.is_file():
        raise UsageError(f"results file {path} does not exist")
    try:
        return load_results(path)
    except (json.JSONDecodeError, UnicodeDecodeError) as error:
        raise UsageError(f"{path} is not JSON: {error}") from None
    except SchemaError as error:
        raise UsageError(f"{path}: {error}") from None
    except OSError as error:
        raise UsageError(f"{path} cannot be read: {error.strerror or error}") from None


def _literal(text: str, style: str = "") -> Text:
    """Text from data as rich shows it: no markup, control characters escaped."""
    from quorvil_lab.terminal import literal

    return literal(text, style)


def _print_table(console: Console, table: Table) -> None:
    """A table under its title, then its notes; a table without rows shows its title and notes alone."""
    from quorvil_lab.terminal import table as fitted

    console.print(
        fitted(console, table.title, table.headers, table.rows) if table.rows else _literal(table.title, "italic")
    )
    for note in table.notes:
        console.print(_literal(f"  {note}", "dim"))


def _print_rows(console: Console, table: Table) -> None:
    """A table of rows beside their peers (the bench's): numbers right-aligned, each row of several lines set
    apart, the work and the peer kept whole before the other columns."""
    from quorvil_lab.report import BENCH_NUMERIC
    from quorvil_lab.terminal import table as fitted

    # A line with work of its own starts a row; rows of one line need no separators.
    starts = [index for index, line in enumerate(table.rows) if line[0]] + [len(table.rows)]
    grouped = any(end - start > 1 for start, end in zip(starts, starts[1:]))
    ends = {start - 1 for start in starts[1:]} if grouped else set()
    named = {index for index, header in enumerate(table.headers) if header in ("work", "peer")}
    right = {index for index, header in enumerate(table.headers) if header in BENCH_NUMERIC}
    console.print()
    console.print(fitted(console, table.title, table.headers, table.rows, named, right, ends))
    for note in table.notes:
        console.print(_literal(note))


def _summarise(console: Console, report: Report, results: Results) -> None:
    from quorvil_lab.analysis import busy_warning

    if results.findings:
        from quorvil_lab.report import family_heading
        from quorvil_lab.results import by_family, headlines

        console.print("[bold]Findings[/bold]")
        for finding in headlines(results.findings):
            console.print(_literal(f"  • {finding}"))
        for family, found in by_family(results.findings).items():
            console.print(_literal(f"  {family_heading(family)}:", "bold"))
            for finding in found:
                console.print(_literal(f"    • {finding}"))
        console.print()
    for table in report.tables:
        _print_table(console, table)
    warning = busy_warning(results)
    if warning:
        console.print()
        console.print(_literal(warning, "yellow"))
    if results.interrupted:
        console.print()
        console.print(_literal(f"This run was {results.interrupted}: its series stop where it stopped.", "yellow"))
    console.print()
    console.print(_literal(f"Report: {report.index.resolve()}"), soft_wrap=True)


class _Signals(StoppingHandler):
    """SIGINT and SIGTERM while a run measures and writes its report: the first raises Stopped wherever the run
    is, and the run keeps what it measured; later ones are only noted, so that a second Ctrl-C cannot break
    the saving of the first."""

    def __init__(self) -> None:
        self.received: int | None = None
        self._before: dict[int, Any] = {}

    def __enter__(self) -> Self:
        if threading.current_thread() is threading.main_thread():  # the only thread Python lets set handlers
            for number in (signal.SIGINT, signal.SIGTERM):
                self._before[number] = signal.signal(number, self)
        return self

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, trace: TracebackType | None
    ) -> None:
        for number, before in self._before.items():
            # An interrupted command is about to end: a later signal must not change how it ends.
            handler = signal.SIG_IGN if self.received is not None else before
            signal.signal(number, signal.SIG_DFL if handler is None else handler)

    def __call__(self, number: int, frame: FrameType | None) -> None:
        if self.received is None:
            self.received = number
            raise Stopped(number)

    @property
    def status(self) -> int:
        return SIGNALLED + (self.received or signal.SIGINT)


def _run(args: argparse.Namespace, console: Console) -> int:
    from quorvil_lab.files import only_writer
    from quorvil_lab.progress import Bar, rich_bars
    from quorvil_lab.report import write_report
    from quorvil_lab.runner import PRESETS, asked_of, checked_user_functions, chosen_families, run, stopped_by

    families = chosen_families(args.families)
    preset = checks.preset(args.preset, PRESETS, families)
    functions = {option: _by_name(getattr(args, option), flag) for flag, option in args.user_functions.items()}
    filters = {keyword: getattr(args, keyword) for keyword in args.filters if getattr(args, keyword) is not None}
    asked_of(families, filters, args.sizes, args.budget, args.repeats, from_command_line=True)  # before any output
    with _Signals():  # so that a function of yours that raises KeyboardInterrupt is named, not taken for Ctrl-C
        checked_user_functions(families, preset, args.seed, functions, from_command_line=True)
    _check_out(args.out)
    with only_writer(args.out), _Signals() as signals:
        results = None
        try:
            with rich_bars(console=console, transient=False) as bar:
                results = run(families, preset, args.seed, args.repeats, Bar(bar), sizes=args.sizes, budget=args.budget,
                              **filters, **functions)  # fmt: skip
            if not results.interrupted:
                report = write_report(results, args.out)
        except KeyboardInterrupt as stop:
            if results is None:  # stopped before anything was measured
                raise
            results.interrupted = f"interrupted{stopped_by(stop)} after its measurement, while drawing the report"
        if results.interrupted:
            # Stop at once: the analysis and plots take seconds, and `report` draws them from results.json later.
            write_report(results, args.out, draw=False)
            print(plain(f"quorvil-lab: {results.interrupted}; kept what was measured in {args.out / 'results.json'} "
                        f"(quorvil-lab report {args.out / 'results.json'} analyses it and draws the plots)"),
                  file=sys.stderr)  # fmt: skip
            return signals.status
        _summarise(console, report, results)
    return 0


def _report(args: argparse.Namespace, console: Console) -> int:
    from quorvil_lab.report import write_report

    results = _load(args.results)
    folder = args.out if args.out is not None else args.results.parent
    _check_out(folder)
    report = write_report(results, folder, save_results=args.out is not None)
    _summarise(console, report, results)
    return 0


def _compare(args: argparse.Namespace, console: Console) -> int:
    from quorvil_lab.compare import compare_runs
    from quorvil_lab.comparison_report import write_comparison

    base, new = _load(args.base), _load(args.new)
    folder = args.out if args.out is not None else args.new.parent / "comparison"
    try:
        comparison = compare_runs(base, new, str(args.base), str(args.new))
    except NothingInCommon as error:
        raise UsageError(f"{args.base} and {args.new}: {error}") from None
    _check_out(folder, ("comparison.json", "index.html"))
    written = write_comparison(comparison, folder)
    _print_table(console, written.table)
    if written.counts.rows:
        _print_table(console, written.counts)
    if written.crossovers.rows:
        _print_table(console, written.crossovers)
    for warning in comparison.warnings:
        console.print()
        console.print(_literal(warning, "yellow"))
    console.print()
    console.print(_literal(f"Comparison: {written.index.resolve()}"), soft_wrap=True)
    return 0


def _bench(args: argparse.Namespace, console: Console) -> int:
    from quorvil_lab import bench
    from quorvil_lab.files import only_writer
    from quorvil_lab.report import bench_table
    from quorvil_lab.runner import stopped_by
    from quorvil_lab.text import counted

    benches = {name: family.bench for name, family in registered().items() if family.bench is not None}
    families = checks.families(args.families, benches) or list(benches)
    plan = bench.plan(args.quick, args.seed)
    _check_out(args.out)
    with only_writer(args.out), _Signals() as signals:
        console.print(_literal(bench.heading(plan)), soft_wrap=True)
        results = bench.new_results(plan, families)
        try:
            bench.run(benches, plan, results, lambda found: _print_rows(console, bench_table(found)))
        except KeyboardInterrupt as stop:
            measured = f"{len(results.experiments)} of {counted(len(families), 'family', 'families')}"
            results.interrupted = f"interrupted{stopped_by(stop)} after measuring {measured}"
        saved = bench.save(results, args.out)
    if results.interrupted:
        print(plain(f"quorvil-lab: {results.interrupted}; kept what was measured in {saved} (quorvil-lab report "
                    "draws it)"), file=sys.stderr)  # fmt: skip
        return signals.status
    console.print()
    console.print(_literal(f"Results: {saved.resolve()} (quorvil-lab report draws them)"), soft_wrap=True)
    return 0


def _animate(args: argparse.Namespace, console: Console) -> int:
    from quorvil_lab.animate_command import run

    return run(args, console)


def _console() -> Console:
    """rich's Console, except that a reader who closes the pipe early (`quorvil-lab report … | head -1` reads one
    line) ends only the output: the command goes on to write every file, since the reader wanted only part of
    what it prints."""
    from rich.console import Console

    class ReadInPart(Console):
        def on_broken_pipe(self) -> None:
            self.quiet = True
            # Standard output goes to /dev/null from now on, or the interpreter's flush at exit reports the pipe.
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
            os.close(devnull)

    return ReadInPart()


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line with `argv` (default: sys.argv[1:]) and returns the exit status."""
    try:
        args = _parser(Path.cwd()).parse_args(argv)
    except UsageError as error:
        print(f"quorvil-lab: error: {plain(str(error))}", file=sys.stderr)
        return USAGE_ERROR
    except SystemExit as done:  # --help
        return done.code if isinstance(done.code, int) else 0
    missing = _missing_lab_extra()
    if missing:
        print(
            f"quorvil-lab: error: {', '.join(missing)} not installed; install the lab extra: "
            "pip install 'quorvil[lab]' (or '.[lab]' from a clone)",
            file=sys.stderr,
        )
        return USAGE_ERROR
    console = _console()
    if not console.is_terminal:
        console.width = PIPED_WIDTH
    try:
        return {"run": _run, "report": _report, "compare": _compare, "bench": _bench, "animate": _animate}[
            args.command
        ](args, console)
    except LabError as error:
        print(f"quorvil-lab: error: {plain(str(error))}", file=sys.stderr)
        return USAGE_ERROR
    except KeyboardInterrupt as stop:  # outside the measurement, which keeps what it measured
        print("quorvil-lab: interrupted", file=sys.stderr)
        return SIGNALLED + getattr(stop, "signal_number", signal.SIGINT)
