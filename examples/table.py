"""Plain-text tables for the comparison reports."""

from collections.abc import Iterable, Sequence
from datetime import timedelta


def print_table(title: str, headers: Sequence[object], rows: Iterable[Iterable[object]]) -> None:
    """Print ``rows`` under ``headers`` with right-aligned columns, preceded by ``title``."""
    cells = [list(map(str, headers))] + [[format_cell(value) for value in row] for row in rows]
    widths = [max(len(row[column]) for row in cells) for column in range(len(headers))]
    print(f"\n{title}")
    for index, row in enumerate(cells):
        print("  ".join(cell.rjust(width) for cell, width in zip(row, widths)))
        if index == 0:
            print("  ".join("-" * width for width in widths))


def format_cell(value: object) -> str:
    if isinstance(value, float):
        return f"{value:.3f}"
    return str(value)


def microseconds(delta: timedelta) -> int:
    """A ``datetime.timedelta`` as whole microseconds, the resolution quorvil reports."""
    return delta // timedelta(microseconds=1)
