"""The sorting family's views: time against n per input shape, one colour per pivot strategy and peer, and the
comparisons each counted sort made."""

from __future__ import annotations

from typing import Any

from quorvil_lab.families.sorting.analysis import COMPARISONS
from quorvil_lab.plots import growth_panels
from quorvil_lab.report import Table, growth_table
from quorvil_lab.results import Experiment
from quorvil_lab.text import number
from quorvil_lab.views import FamilyViews, KindViews

COMPARISONS_NOTE = (
    "Comparisons are counted once per size, untimed: quicksort's by the lab's instrumented build of the same engine, "
    "sorted()'s and those of sorts of yours by elements that count the comparisons made on them, which go on past "
    "the time budget's cut. Over n log₂ n, an n log n sort's comparisons stay level and a quadratic sort's grow "
    "with n. The slopes are taken over the timed sizes, the time's on CPU time over that of the reference work, "
    "as the verdicts read a time."
)


def _went(first: float, last: float, shown: Any) -> str:
    return shown(first) if first == last else f"{shown(first)} → {shown(last)}"


def comparisons_table(experiment: Experiment) -> Table:
    """Per counted series: the sizes counted, its comparisons per element and over n log₂ n from the first size
    to the last, and the slopes of its comparisons and its time."""
    rows = []
    for row in experiment.analysis.get(COMPARISONS, []):
        first, last, slopes = row["first"], row["last"], row["slopes"]
        extra = row["counted"] - row["timed"]
        rows.append(
            [
                f"{row['label']}, {row['group']}",
                f"{number(first['n'])} to {number(last['n'])}" + (f" ({number(extra)} untimed)" if extra else ""),
                _went(first["per_element"], last["per_element"], number),
                _went(first["per_n_log_n"], last["per_n_log_n"], lambda ratio: f"{ratio:.2f}"),
                f"{slopes['comparisons']:.2f} / {slopes['time']:.2f}" if slopes else "",
            ]
        )
    headers = ["series", "n counted", "comparisons per element", "over n log₂ n", "slope of comparisons / time"]
    return Table(f"Comparisons: {experiment.title}", headers, rows, [COMPARISONS_NOTE])


def _tables(experiment: Experiment) -> list[Table]:
    counted = comparisons_table(experiment)
    return [growth_table(experiment), *([counted] if counted.rows else [])]


VIEWS = FamilyViews(
    (KindViews("sorting", (("", growth_panels),), _tables),),
    judged_on="the comparisons of quicksort (counted by the lab's instrumented build of the same engine), and of "
    "list.sort and sorts of yours (counted by elements that count them)",
)
