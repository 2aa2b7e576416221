"""The quorvil-lab command: a thin layer over the library that measures, reports and redraws."""

from __future__ import annotations

import argparse
import importlib
import json
import sys
import tempfile
from collections.abc import Sequence
from pathlib import Path
from typing import TYPE_CHECKING, NoReturn

from quorvil_lab.experiments import FAMILIES
from quorvil_lab.presets import PRESETS

if TYPE_CHECKING:
    from rich.console import Console

    from quorvil_lab.report import Report, Table
    from quorvil_lab.results import Results

LAB_EXTRA = ("numpy", "matplotlib", "rich")
USAGE_ERROR = 2


class UsageError(Exception):
    """Bad input from the command line: one line for the user and exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number of 1 or more, not {text!r}")
    return value


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="quorvil-lab",
        description="Measures quorvil's algorithms, fits how their cost grows, draws theory over the "
        "measurements and writes a report folder (results.json, PNG plots, index.html).",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=_Parser)
    run = commands.add_parser("run", help="measure families and write the report", description="Measures the "
                              "chosen families (default: all), shows progress, prints a summary table per family "
                              "and writes the report folder.")  # fmt: skip
    run.add_argument(
        "families", nargs="*", metavar="FAMILY", help=f"families to measure: {', '.join(FAMILIES)} (default: all)"
    )
    run.add_argument("--preset", default="quick", help="sizes, repeats and time budget: "
                     + "; ".join(f"{p.name}: {p.description}" for p in PRESETS.values()) + " (default: quick)")  # fmt: skip
    run.add_argument("--out", type=Path, default=Path("lab-report"), metavar="DIR",
                     help="report folder, created if needed (default: lab-report)")  # fmt: skip
    run.add_argument(
        "--seed",
        type=int,
        default=2026,
        help="seed every input is drawn from, so a run repeats exactly (default: 2026)",
    )
    run.add_argument("--repeats", type=_positive, metavar="K",
                     help="repeats per point, 1 or more; each point is their median (default: the preset's)")  # fmt: skip
    report = commands.add_parser("report", help="redraw plots and index.html from a results.json",
                                 description="Redraws every plot and index.html from saved results, without measuring.")  # fmt: skip
    report.add_argument("results", type=Path, metavar="RESULTS.json", help="results file written by 'quorvil-lab run'")
    report.add_argument("--out", type=Path, metavar="DIR", help="report folder (default: the folder of RESULTS.json)")
    # Imported here, not at the top: the animate command reports its bad input with this module's UsageError.
    from quorvil_lab.animate import add_parser

    add_parser(commands)
    return parser


def _check_families(families: Sequence[str]) -> list[str]:
    for family in families:
        if family not in FAMILIES:
            raise UsageError(f"unknown family {family!r}; choose from {', '.join(FAMILIES)}")
    return list(dict.fromkeys(families)) or list(FAMILIES)


def _check_preset(name: str) -> None:
    if name not in PRESETS:
        raise UsageError(f"unknown preset {name!r}; choose from {', '.join(PRESETS)}")


def _check_out(folder: Path) -> None:
    """Refuses a folder that is a file or cannot be written, before any time is spent measuring."""
    if folder.exists() and not folder.is_dir():
        raise UsageError(f"--out {folder} is a file, not a folder")
    try:
        folder.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        raise UsageError(f"--out {folder} cannot be written: {error.strerror or error}") from None


def _missing_lab_extra() -> list[str]:
    missing = []
    for name in LAB_EXTRA:
        try:
            importlib.import_module(name)
        except ImportError:
            missing.append(name)
    return missing


def _load(path: Path) -> Results:
    from quorvil_lab.results import SchemaError, load_results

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


def _print_table(console: Console, table: Table) -> None:
    from rich.table import Table as RichTable

    shown = RichTable(title=table.title, title_justify="left", header_style="bold")
    for header in table.headers:
        shown.add_column(header)
    for row in table.rows:
        shown.add_row(*row)
    console.print(shown)
    for note in table.notes:
        console.print(f"  [dim]{note}[/dim]", highlight=False)


def _summarise(console: Console, report: Report, results: Results) -> None:
    from quorvil_lab.report import busy_warning

    for table in report.tables:
        _print_table(console, table)
    warning = busy_warning(results)
    if warning:
        console.print(f"\n[yellow]{warning}[/yellow]", highlight=False)
    console.print(f"\nReport: {report.index.resolve()}", highlight=False, soft_wrap=True)


def _run(args: argparse.Namespace, console: Console) -> int:
    from rich.progress import (
        BarColumn,
        MofNCompleteColumn,
        Progress,
        TextColumn,
        TimeElapsedColumn,
        TimeRemainingColumn,
    )

    from quorvil_lab.report import write_report
    from quorvil_lab.runner import run

    families = _check_families(args.families)
    _check_preset(args.preset)
    _check_out(args.out)

    class Bar:
        """Progress of the run as a rich bar per family, with the current experiment and an ETA."""

        def __init__(self, bar: Progress) -> None:
            self.bar = bar
            self.task = bar.add_task("", total=None)

        def start(self, family: str, steps: int) -> None:
            self.bar.update(self.task, visible=False)
            self.task = self.bar.add_task(family, total=steps)

        def advance(self, description: str) -> None:
            self.bar.update(self.task, description=description, advance=1)

    columns = (TextColumn("{task.description:<48}"), BarColumn(), MofNCompleteColumn(), TimeElapsedColumn(),
               TextColumn("ETA"), TimeRemainingColumn())  # fmt: skip
    with Progress(*columns, console=console, transient=False) as bar:
        results = run(families, args.preset, args.seed, args.repeats, Bar(bar))
    _summarise(console, write_report(results, args.out), results)
    return 0


def _report(args: argparse.Namespace, console: Console) -> int:
    from quorvil_lab.report import write_report

    results = _load(args.results)
    folder = args.out if args.out is not None else args.results.parent
    _check_out(folder)
    _summarise(console, write_report(results, folder, save_results=args.out is not None), results)
    return 0


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line with `argv` (default: sys.argv[1:]) and returns the exit status."""
    try:
        args = _parser().parse_args(argv)
    except UsageError as error:
        print(f"quorvil-lab: error: {error}", file=sys.stderr)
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
    from rich.console import Console

    console = Console()
    try:
        if args.command == "animate":
            from quorvil_lab.animate import run as animate

            return animate(args, console)
        return _run(args, console) if args.command == "run" else _report(args, console)
    except UsageError as error:
        print(f"quorvil-lab: error: {error}", file=sys.stderr)
        return USAGE_ERROR
