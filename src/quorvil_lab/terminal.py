"""Summary tables in a terminal of any width, 80 columns included: columns wrap between words and never cut one,
names (the series, the work, the peer) keep a line of their own where the room allows, and a table too wide even
for its longest words is shown row by row."""

from __future__ import annotations

from collections.abc import Collection, Sequence

from rich import box
from rich.cells import cell_len
from rich.console import Console, Group, RenderableType
from rich.padding import Padding
from rich.table import Table as RichTable
from rich.text import Text

from quorvil_lab.text import plain

GAP = 2
"""Spaces between two columns: a table without rules between its columns keeps the room for their words."""
SHORT_CELL = 16
"""A cell this short (a time, a ratio, an interval) is kept on one line where the room allows."""


def literal(text: str, style: str = "") -> Text:
    """Text from data as rich shows it: no markup, control characters escaped."""
    return Text(plain(text), style=style)


def _longest_word(text: str) -> int:
    return max((cell_len(word) for word in plain(text).split()), default=0)


def column_widths(headers: Sequence[str], rows: Sequence[Sequence[str]], room: int,
                  names: Collection[int] = (0,)) -> list[int] | None:  # fmt: skip
    """The width of each column's text in `room` characters (the gaps between columns left out), or None where
    the columns cannot hold their longest words side by side.

    Every column first gets its longest word, so that no word is cut; then short cells of the other columns their
    whole line; then the `names` columns share what room is left by how much each lacks of its longest cell, and
    the other columns what room they leave.
    """
    columns = [[plain(cell) for cell in column] for column in zip(headers, *rows)]
    whole = [max(cell_len(cell) for cell in column) for column in columns]
    if sum(whole) <= room:
        return whole
    widths = [max(_longest_word(cell) for cell in column) for column in columns]
    if sum(widths) > room:
        return None
    for index, column in enumerate(columns):
        if index not in names:
            short = max((cell_len(cell) for cell in column[1:] if cell_len(cell) <= SHORT_CELL), default=0)
            widths[index] = max(widths[index], min(short, widths[index] + room - sum(widths)))
    widths = _share(widths, whole, room, names)
    return _share(widths, whole, room, range(len(columns)))


def _share(widths: list[int], whole: list[int], room: int, among: Collection[int]) -> list[int]:
    """`widths` with the room they leave shared among the columns `among`, by how much each lacks of `whole`."""
    lacking = [whole[index] - width if index in among else 0 for index, width in enumerate(widths)]
    spare = min(room - sum(widths), sum(lacking))
    if spare <= 0:
        return widths
    shares = [spare * lack // sum(lacking) for lack in lacking]
    for index in sorted(range(len(widths)), key=lambda i: -lacking[i])[: spare - sum(shares)]:
        shares[index] += 1
    return [width + share for width, share in zip(widths, shares)]


def table(
    console: Console,
    title: str,
    headers: Sequence[str],
    rows: Sequence[Sequence[str]],
    names: Collection[int] = (0,),
    right: Collection[int] = (),
    sections: Collection[int] = (),
) -> RenderableType:
    """A table as wide as the console at most: `right` columns right-aligned (numbers), a rule under each row
    index in `sections`; row by row where its columns cannot fit side by side."""
    room = console.width - GAP * (len(headers) - 1)
    widths = column_widths(headers, rows, room, names)
    if widths is None:
        return _records(title, headers, rows)
    shown = RichTable(title=literal(title), title_justify="left", title_style="bold", header_style="bold",
                      box=box.SIMPLE_HEAD, show_edge=False, pad_edge=False, padding=(0, 1, 0, 0))  # fmt: skip
    for index, (header, width) in enumerate(zip(headers, widths)):
        shown.add_column(literal(header), width=width, justify="right" if index in right else "left")
    for index, row in enumerate(rows):
        shown.add_row(*map(literal, row), end_section=index in sections)
    return shown


def _records(title: str, headers: Sequence[str], rows: Sequence[Sequence[str]]) -> RenderableType:
    """A table too wide for the terminal, a row at a time: its first cell, then each other filled cell after its
    header, wrapped under it."""
    shown: list[RenderableType] = [literal(title, "bold")]
    for row in rows:
        if row[0]:
            shown.append(literal(row[0], "bold"))
        cells = "; ".join(f"{header}: {cell}" for header, cell in zip(headers[1:], row[1:]) if cell)
        shown.append(Padding(literal(cells), (0, 0, 0, 2)))
    return Group(*shown)
