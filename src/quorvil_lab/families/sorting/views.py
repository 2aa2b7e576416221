"""The sorting family's views: time against n per input shape, one colour per pivot strategy and peer, and the
growth table with the comparisons of each counted sort."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

from quorvil_lab.families.sorting.analysis import COMPARISONS
from quorvil_lab.plots import growth_panels
from quorvil_lab.report import Table, growth_table
from quorvil_lab.results import Experiment
from quorvil_lab.text import number
from quorvil_lab.views import FamilyViews, KindViews

COMPARISONS_NOTE = (
    "Comparisons are counted once per size, untimed: quicksort's by the lab's instrumented build of the same engine, "
    "sorted()'s and those of sorts of yours by elements that count the comparisons made on them, and past the time "
    "budget's cut (the points counted but not timed). Per element, and over n log₂ n, from the smallest size "
    "counted to the largest: over n log₂ n, an n log n sort's comparisons stay level and a quadratic sort's grow "
    "with n."
)


def _went(first: float, last: float, shown: Callable[[float], str]) -> str:
    return shown(first) if shown(first) == shown(last) else f"{shown(first)} → {shown(last)}"


def _cells(row: dict[str, Any]) -> list[str]:
    first, last = row["first"], row["last"]
    return [
        _went(first["per_element"], last["per_element"], number),
        _went(first["per_n_log_n"], last["per_n_log_n"], number),
    ]


def sorting_table(experiment: Experiment) -> Table:
    """The growth table, with the comparisons of each counted series per element and over n log₂ n, and the sizes
    counted past its timed points beside them."""
    table = growth_table(experiment)
    rows = {f"{row['label']}, {row['group']}": row for row in experiment.analysis.get(COMPARISONS, [])}
    if not rows:
        return table
    points = table.headers.index("points")
    for line in table.rows:
        row = rows.get(line[0])
        untimed = row["counted"] - row["timed"] if row else 0
        if untimed:
            line[points] += f" + {number(untimed)} counted"
        line += _cells(row) if row else ["", ""]
    table.headers += ["comparisons per element", "over n log₂ n"]
    table.notes.insert(0, COMPARISONS_NOTE)
    return table


VIEWS = FamilyViews(
    (KindViews("sorting", (("", growth_panels),), lambda experiment: [sorting_table(experiment)]),),
    judged_counts_text="the comparisons of quicksort (counted by the lab's instrumented build of the same engine), and of "
    "list.sort and sorts of yours (counted by elements that count them)",
)
