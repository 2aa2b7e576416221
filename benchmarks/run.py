"""Times quorvil against peers that do the same job, in one process, and prints the ratios side by side.

Usage: python benchmarks/run.py [FAMILY ...] [--quick] [--seed N]
"""

from __future__ import annotations

import argparse
import importlib
import importlib.metadata
import sys
from collections.abc import Callable

import graph
import hashing
import knapsack
import sorting
from harness import Measured, Row, Section, Settings, quorvil

FAMILIES: dict[str, Callable[[Settings], Section]] = {
    "knapsack": knapsack.section,
    "graph": graph.section,
    "sorting": sorting.section,
    "hashing": hashing.section,
}
HEADERS = ("work", "quorvil", "peak / bound", "peer", "peer time", "ratio", "same result")
# Columns of numbers are right-aligned.
NUMERIC = {"quorvil", "peak / bound", "peer time", "ratio"}
# Rich fits a table to 80 columns when it cannot see a terminal; a file or a pipe gets this many.
PIPED_WIDTH = 150


def duration(seconds: float | None) -> str:
    if seconds is None:
        return ""
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def peak_and_bound(row: Row) -> str:
    if row.quorvil.peak_bytes is None:
        return ""
    bound = "" if row.bound_bytes is None else f" / {row.bound_bytes / 1e6:.3g}"
    return f"{row.quorvil.peak_bytes / 1e6:.3g}{bound} MB"


def agreement(row: Row, peer: Measured) -> str:
    if peer.seconds is None:
        return peer.note
    return "yes" if peer.answer == row.quorvil.answer and peer.answer is not None else "NO"


def ratio(row: Row, peer: Measured) -> str:
    if peer.seconds is None or row.quorvil.seconds is None or peer.seconds <= 0:
        return ""
    return f"{row.quorvil.seconds / peer.seconds:.2f}x"


def cells(row: Row) -> list[list[str]]:
    """One line per peer; quorvil's cells stand on the first line only."""
    own = [row.work, duration(row.quorvil.seconds), peak_and_bound(row)]
    blank = [""] * len(own)
    return [
        (blank if index else own) + [name, duration(peer.seconds), ratio(row, peer), agreement(row, peer)]
        for index, (name, peer) in enumerate(row.peers)
    ]


def table(section: Section) -> tuple[list[str], list[list[list[str]]]]:
    """(headers, lines of each row), without the columns that no row fills."""
    rows = [cells(row) for row in section.rows]
    used = [column for column, _ in enumerate(HEADERS) if any(line[column] for lines in rows for line in lines)]
    return [HEADERS[column] for column in used], [
        [[line[column] for column in used] for line in lines] for lines in rows
    ]


def print_plain(section: Section) -> None:
    headers, rows = table(section)
    lines = [headers] + [line for lines in rows for line in lines]
    widths = [max(len(line[column]) for line in lines) for column in range(len(headers))]
    print(f"\n{section.title}")
    for index, line in enumerate(lines):
        print(
            "  ".join(
                cell.rjust(width) if header in NUMERIC else cell.ljust(width)
                for cell, width, header in zip(line, widths, headers)
            ).rstrip()
        )
        if index == 0:
            print("  ".join("-" * width for width in widths))
    for note in section.notes:
        print(f"  {note}")


def print_rich(section: Section) -> None:
    rich_box = importlib.import_module("rich.box")
    rich_console = importlib.import_module("rich.console")
    rich_table = importlib.import_module("rich.table")
    console = rich_console.Console()
    if not console.is_terminal:
        console.width = PIPED_WIDTH
    headers, rows = table(section)
    shown = rich_table.Table(
        title=section.title,
        title_justify="left",
        title_style="bold",
        box=rich_box.SIMPLE_HEAD,
        caption="\n".join(section.notes),
        caption_justify="left",
    )
    for header in headers:
        shown.add_column(header, justify="right" if header in NUMERIC else "left")
    # Rows of several peers are set apart; rows of one line need no separators.
    grouped = any(len(lines) > 1 for lines in rows)
    for lines in rows:
        for index, line in enumerate(lines):
            shown.add_row(*line, end_section=grouped and index == len(lines) - 1)
    console.print(shown)


def print_section(section: Section) -> None:
    try:
        print_rich(section)
    except ImportError:
        print_plain(section)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument(
        "families", nargs="*", metavar="FAMILY", help=f"families to measure, of {', '.join(FAMILIES)} (default: all)"
    )
    parser.add_argument("--quick", action="store_true", help="fewer runs, networkx on a smaller graph")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the generated inputs")
    args = parser.parse_args()
    unknown = [name for name in args.families if name not in FAMILIES]
    if unknown:
        parser.error(f"unknown family {', '.join(unknown)}; choose from {', '.join(FAMILIES)}")
    settings = Settings(quick=args.quick, seed=args.seed)
    print(
        f"quorvil {importlib.metadata.version('quorvil')} from {quorvil.__file__}; "
        f"{'--quick, ' if settings.quick else ''}median of up to {settings.max_runs} runs, seed {settings.seed}; "
        "ratio = quorvil's time / the peer's"
    )
    for name in args.families or FAMILIES:
        print_section(FAMILIES[name](settings))
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
