"""Views of a comparison: the summary table, one ratio plot per family, index.html and the notebook view."""

from __future__ import annotations

import html
import math
import os
from dataclasses import dataclass
from pathlib import Path

from matplotlib.axes import Axes
from matplotlib.figure import Figure
from matplotlib.ticker import FixedLocator, FuncFormatter, NullLocator

from quorvil_lab import checks
from quorvil_lab.codec import write_json
from quorvil_lab.compare import TELLING
from quorvil_lab.comparison import CANNOT_TELL, Comparison, SeriesChange, exact
from quorvil_lab.files import ReportFiles, only_writer
from quorvil_lab.plots import PALETTE, X_LABELS, _figure, png_data_uri, save_figure
from quorvil_lab.report import _STYLE, Table, terms_html
from quorvil_lab.text import counted, number

COLOURED = len(PALETTE)  # beyond this many changed series in a panel, the rest are drawn in grey
CHANGE_COLOURS = {"slower": "#b00020", "faster": "#1b6e20", "same": "#555", CANNOT_TELL: "#8a6d00"}
METHOD = (
    "Ratio: new/base time, as the growth verdicts read it: each run's CPU time over that of the lab's reference work "
    "run just before it, where both runs recorded it (else the time on the series' own clock); Hodges–Lehmann on "
    "log values, with its 95% interval. A change is significant when its p value, adjusted for the number of "
    "points compared (Benjamini–Hochberg), is below 0.05; each point is judged against the noise the two runs show "
    "between repeats, between neighbouring sizes, between whole series and experiments, and in how far the machine "
    "itself moved between the runs (the reference work, run in both, tells), and together with its series when it "
    "agrees with it: then it takes the series' direction, so a size whose own ratio is near 1 may read as its series "
    f'does. "same": not significant, with its own interval and the one it was judged with inside a change of '
    f'{TELLING:g}× either way. "{CANNOT_TELL}": not significant, with an interval reaching a change of {TELLING:g}× '
    "either way, which this machine's noise could hide; or a point that moved apart from a series that changed. "
    "Counts are compared exactly, without a test, but those that record the machine rather than the algorithm "
    "(operations the system interrupted)."
)
COMPARISON_TERMS = {
    "comparing two runs": "comparing-runs",
    '"same" and "cannot tell"': "same-and-cannot-tell",
    '"judged with its series"': "judged-with-its-series",
    "warnings": "comparison-warnings",
}
"""The words of a comparison page, each with its anchor on the site's page on reading a report."""
HEADERS = ["change", "experiment", "series", "sizes changed", "sizes compared", "largest change at",
           "ratio new / base", "95% CI from", "95% CI to"]  # fmt: skip
COUNT_HEADERS = ["experiment", "series", "count", "size", "base", "new"]


def summary_table(comparison: Comparison) -> Table:
    """What got slower, then faster, largest change first, one quantity per column; the rest is counted in a
    note."""
    slower, faster, same = comparison.summary()
    rows = [
        [line.change, line.series.experiment_id, line.series.title, number(line.sizes), number(len(line.series.points)),
         f"{line.series.x_name} = {number(line.largest.x)}", f"{line.largest.ratio:.3g}", f"{line.largest.low:.3g}",
         f"{line.largest.high:.3g}"]
        for line in slower + faster
    ]  # fmt: skip
    counts = comparison.counts()
    # A growth verdict rests on one run's noise; it is named as a change only where the times changed too.
    verdicts = [s for s in comparison.series if s.verdict_change and s.largest is not None]
    unsupported = sum(1 for s in comparison.series if s.verdict_change and s.largest is None)
    compared = [count for s in comparison.series for count in s.counts]
    changed = comparison.changed_counts()
    notes = [
        f"{number(len(same))} of {counted(len(comparison.series), 'series', 'series')} with no time changed at any "
        f"size; points: {number(counts['slower'])} slower, {number(counts['faster'])} faster, {number(counts['same'])} "
        f"within noise, {number(counts[CANNOT_TELL])} that this machine cannot tell.",
        f"Counts: {number(len(compared) - len(changed))} of {number(len(compared))} the same at every size"
        + (f"; {number(len(changed))} changed (see the table of changed counts)." if changed else "."),
        *(f"Verdict changed: {s.experiment_id}: {s.title}: {s.verdict_change}" for s in verdicts),
    ]  # fmt: skip
    if unsupported:
        notes.append(f"{counted(unsupported, 'series', 'series')} changed growth verdict while their times stayed "
                     "within noise at every size: the verdicts differ by the runs' noise, not by a change shown here "
                     "(see comparison.json).")  # fmt: skip
    title = f"Changes from {comparison.base['name']} to {comparison.new['name']}"
    return Table(title, HEADERS, rows, notes)


def counts_table(comparison: Comparison) -> Table:
    """Every count that changed, size by size, with both values; counts do not vary by run, so any change is real."""
    rows = [
        [series.experiment_id, series.title, count.name, f"{series.x_name} = {number(x)}", exact(base), exact(new)]
        for series, count in comparison.changed_counts()
        for x, base, new in count.changed
    ]
    return Table(f"Counts changed from {comparison.base['name']} to {comparison.new['name']}", COUNT_HEADERS, rows)


CROSSOVER_HEADERS = ["experiment", "pair", "group", "base", "new"]


def crossovers_table(comparison: Comparison) -> Table:
    """Every crossover that moved beyond its interval, with both runs' statements; how many held is a note."""
    moved = comparison.moved_crossovers
    rows = [[c.experiment_id, " · ".join(c.between), c.group, c.base, c.new] for c in moved]
    notes = [
        f"Crossovers: {number(len(comparison.crossovers) - len(moved))} of {number(len(comparison.crossovers))} "
        "within their intervals in both runs."
    ]
    return Table(f"Crossovers moved from {comparison.base['name']} to {comparison.new['name']}", CROSSOVER_HEADERS,
                 rows, notes if comparison.crossovers else [])  # fmt: skip


def draw_ratios(ax: Axes, series: list[SeriesChange]) -> None:
    """Ratio new/base against size: changed series in colour with their intervals, the rest as grey lines, which
    the legend names together."""
    changed = sorted((s for s in series if s.largest is not None), key=_largest_change, reverse=True)
    unchanged = [s for s in series if s.largest is None and s.points]
    for rank, s in enumerate(unchanged):
        label = f"{counted(len(unchanged), 'series', 'series')} that did not change" if rank == 0 else "_nolegend_"
        ax.plot([p.x for p in s.points], [p.ratio for p in s.points], color="#bbb", linewidth=0.8, zorder=1,
                label=label)  # fmt: skip
    for rank, s in enumerate(changed):
        colour = PALETTE[rank] if rank < COLOURED else "#666"
        ratios = [p.ratio for p in s.points]
        ax.errorbar([p.x for p in s.points], ratios,
                    yerr=[[r - p.low for r, p in zip(ratios, s.points)], [p.high - r for r, p in zip(ratios, s.points)]],
                    color=colour, marker="o", markersize=3, linewidth=1, elinewidth=0.8, capsize=2, zorder=2,
                    label=s.title if rank < COLOURED else "_nolegend_")  # fmt: skip
    ax.axhline(1.0, color="black", linewidth=1, zorder=0, label="1: as fast as before")
    ax.set_xscale("log")
    drawn = [v for s in changed for p in s.points for v in (p.low, p.high)]
    _ratio_axis(ax, drawn + [p.ratio for s in series for p in s.points])
    x_names = dict.fromkeys(s.x_name for s in series)
    ax.set_xlabel(" / ".join(X_LABELS.get(name, name) for name in x_names))
    ax.set_ylabel("time ratio new / base")
    ax.grid(True, which="major", alpha=0.3)
    handles, labels = ax.get_legend_handles_labels()
    # The changed series first, largest change first; then what the grey and the black lines are.
    order = sorted(range(len(labels)), key=lambda i: handles[i] in ax.lines)
    ax.legend([handles[i] for i in order], [labels[i] for i in order], fontsize=7,
              title="changed (95% CI)" if changed else None, title_fontsize=7)  # fmt: skip


FINE_RATIOS = (0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 2.0)
COARSE_RATIOS = (0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0,
                 200.0, 500.0, 1000.0)  # fmt: skip


def _ratio_axis(ax: Axes, ratios: list[float]) -> None:
    """A log ratio axis that shows 1 and ±10% at least, labelled with plain ratios such as 0.8, 1.25 and 2."""
    low = min([0.9, *ratios]) / 1.05
    high = max([1.1, *ratios]) * 1.05
    ax.set_yscale("log")
    ax.set_ylim(low, high)
    ticks = [t for t in (FINE_RATIOS if low > 0.45 and high < 2.2 else COARSE_RATIOS) if low <= t <= high]
    ax.yaxis.set_major_locator(FixedLocator(ticks))
    ax.yaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:g}"))
    ax.yaxis.set_minor_locator(NullLocator())
    ax.xaxis.set_minor_locator(NullLocator())


def _largest_change(series: SeriesChange) -> float:
    return abs(math.log(series.largest.ratio)) if series.largest else 0.0


def family_figure(comparison: Comparison, family: str) -> Figure:
    """One panel per experiment of the family."""
    experiments = list(dict.fromkeys(s.experiment for s in comparison.series if s.family == family))
    fig, axes = _figure(len(experiments), min(2, len(experiments)), f"{family}: time ratio new / base", (5.6, 4.0))
    for ax, experiment in zip(axes, experiments):
        draw_ratios(ax, [s for s in comparison.series if s.experiment == experiment])
        ax.set_title(experiment, fontsize=9, wrap=True)
    return fig


def figures(comparison: Comparison) -> list[tuple[str, Figure]]:
    """The ratio plot of every family, each with the name it is saved under (cleaned as it is saved: a family
    name comes from a file)."""
    families = dict.fromkeys(s.family for s in comparison.series)
    return [(f"compare-{family}.png", family_figure(comparison, family)) for family in families]


def _table_html(table: Table, classed: bool = True) -> str:
    """A table; `classed`, each row takes its first cell (a change) as its class, for its colour."""
    head = "".join(f"<th>{html.escape(h)}</th>" for h in table.headers)
    body = "".join(
        (f"<tr class='{html.escape(row[0].replace(' ', '-'))}'>" if classed else "<tr>")
        + "".join(f"<td>{html.escape(c)}</td>" for c in row)
        + "</tr>"
        for row in table.rows
    )
    notes = "".join(f"<li>{html.escape(n)}</li>" for n in table.notes)
    shown = f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>" if table.rows else ""
    return f"{shown}<ul class='notes'>{notes}</ul>"


def _counts_html(comparison: Comparison) -> str:
    table = counts_table(comparison)
    crossovers = crossovers_table(comparison)
    return (_table_html(table, classed=False) if table.rows else "") + (
        _table_html(crossovers, classed=False) if crossovers.rows or crossovers.notes else ""
    )


POINT_HEADERS = ["series", "compared on", "size", "ratio new / base", "95% CI from", "95% CI to", "change",
                 "judged with", "p value", "adjusted p value"]  # fmt: skip
BASIS_WORDS = {"paced": "CPU time / reference", "time": "time"}
JUDGED_WORDS = {"size": "this size", "series": "its series"}


def _experiment_html(comparison: Comparison, experiment: str) -> str:
    """Every point of the experiment's series, one quantity per column; then verdicts and counts per series."""
    found = [s for s in comparison.series if s.experiment == experiment]
    rows = [
        [s.title, BASIS_WORDS.get(s.basis, s.basis), f"{s.x_name} = {number(p.x)}", f"{p.ratio:.3g}",
         f"{p.low:.3g}", f"{p.high:.3g}", p.change, JUDGED_WORDS[p.judged], f"{p.p_value:.2g}", f"{p.p_adjusted:.2g}"]
        for s in found
        for p in s.points
    ]  # fmt: skip
    body = "".join(
        f"<tr class='{html.escape(row[6].replace(' ', '-'))}'>" + "".join(f"<td>{html.escape(c)}</td>" for c in row)
        + "</tr>"
        for row in rows
    )  # fmt: skip
    notes = [f"Verdict changed: {s.title}: {s.verdict_change}" for s in found if s.verdict_change]
    for s in found:
        same = [c.name for c in s.counts if not c.changed]
        if same:
            notes.append(f"{s.title}: {', '.join(same)} the same at every size compared")
    head = "".join(f"<th>{html.escape(h)}</th>" for h in POINT_HEADERS)
    listed = "".join(f"<li>{html.escape(n)}</li>" for n in notes)
    return (
        f"<h3>{html.escape(experiment)}</h3><table class='points'><thead><tr>{head}</tr></thead><tbody>{body}</tbody>"
        f"</table><ul class='notes'>{listed}</ul>"
    )


def _facts_html(comparison: Comparison) -> str:
    keys = list(comparison.base)
    head = "<tr><th></th><th>base</th><th>new</th></tr>"
    body = "".join(
        f"<tr><th>{html.escape(k)}</th><td>{html.escape(str(comparison.base[k]))}</td>"
        f"<td>{html.escape(str(comparison.new.get(k)))}</td></tr>"
        for k in keys
    )
    return f"<table>{head}{body}</table>"


def _warnings_html(comparison: Comparison) -> str:
    return "".join(f"<p class='warning'><strong>{html.escape(w)}</strong></p>" for w in comparison.warnings)


def _image_html(source: str, name: str) -> str:
    return f"<figure><img src='{source}' alt='{html.escape(name)}'></figure>"


_COMPARE_STYLE = """
.slower { color: #b00020; font-weight: bold; } .faster { color: #1b6e20; font-weight: bold; } .same { color: #555; }
.cannot-tell { color: #8a6d00; } table.points { font-size: 0.85em; } table.points td:nth-child(3) { white-space: nowrap; }
"""


def page_html(comparison: Comparison, images: list[str]) -> str:
    """index.html: the runs, warnings, the summary, then per family its ratio plot and every point."""
    sections = []
    for family, image in zip(dict.fromkeys(s.family for s in comparison.series), images):
        experiments = dict.fromkeys(s.experiment for s in comparison.series if s.family == family)
        sections.append(
            f"<section id='{html.escape(family)}'><h2>{html.escape(family)}</h2>"
            + _image_html(html.escape(image), image)
            + "".join(_experiment_html(comparison, e) for e in experiments)
            + "</section>"
        )
    return (
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>quorvil lab comparison</title>"
        f"<style>{_STYLE}{_COMPARE_STYLE}</style></head><body><h1>quorvil lab comparison</h1>"
        + _facts_html(comparison)
        + _warnings_html(comparison)
        + f"<p>{html.escape(METHOD)}</p>"
        + terms_html(COMPARISON_TERMS)
        + _table_html(summary_table(comparison))
        + _counts_html(comparison)
        + "".join(sections)
        + "</body></html>\n"
    )


def notebook_html(comparison: Comparison) -> str:
    """The notebook view: warnings, the summary table and the ratio plots inline as PNG, without scripts."""
    images = "".join(_image_html(png_data_uri(fig), name) for name, fig in figures(comparison))
    return (
        f"<div><style>{_COMPARE_STYLE}</style>" + _warnings_html(comparison) + _table_html(summary_table(comparison))
        + _counts_html(comparison) + images + "</div>"
    )  # fmt: skip


@dataclass
class ComparisonReport:
    """What write_comparison wrote."""

    folder: Path
    comparison: Path
    index: Path
    plots: list[Path]
    table: Table
    counts: Table
    """The counts that changed, with both values (no rows where none did)."""
    crossovers: Table
    """The crossovers that moved beyond their intervals (no rows where none did)."""


def write_comparison(comparison: Comparison, folder: str | os.PathLike[str]) -> ComparisonReport:
    """Writes comparison.json, then replaces the ratio plot per family and index.html in `folder`. Raises
    InputError for a folder that is a file or cannot be written, and FolderError where a file cannot be written
    or another command writes into the folder."""
    checks.of_type(comparison, Comparison, "write_comparison's comparison")
    folder = checks.writable_folder(folder, "comparison folder")
    with only_writer(folder):
        return _write_comparison(comparison, folder)


def _write_comparison(comparison: Comparison, folder: Path) -> ComparisonReport:
    path = write_json(folder / "comparison.json", comparison.to_json())
    views = ReportFiles(folder)
    plots = []
    for name, fig in figures(comparison):
        plots.append(views.path(name))
        save_figure(fig, plots[-1])
    index = views.write("index.html", page_html(comparison, [p.name for p in plots]))
    return ComparisonReport(folder, path, index, plots, summary_table(comparison), counts_table(comparison),
                            crossovers_table(comparison))  # fmt: skip
