"""Plots of every experiment, drawn with matplotlib's object API on the non-interactive Agg backend."""

from __future__ import annotations

import base64
import io
import math
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import matplotlib
import numpy as np
from matplotlib.artist import Artist
from matplotlib.axes import Axes
from matplotlib.axis import Axis
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.patches import Patch
from matplotlib.text import Text
from matplotlib.ticker import (
    AutoLocator,
    Formatter,
    Locator,
    LogFormatter,
    LogFormatterSciNotation,
    LogLocator,
    MaxNLocator,
)
from numpy.typing import NDArray
from PIL import Image

from quorvil_lab import checks
from quorvil_lab.files import write_atomic
from quorvil_lab.fitting import fitted_points
from quorvil_lab.growth import model_names
from quorvil_lab.results import BENCH, CROSSOVERS, SECONDS, UNIT_SECONDS, Experiment, Point, Series
from quorvil_lab.text import number, plain
from quorvil_lab.views import kind_views

PALETTE = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf")
PEER_STYLE: dict[str, Any] = {"marker": "s", "markersize": 3, "linewidth": 1, "alpha": 0.75}
OWN_STYLE: dict[str, Any] = {"marker": "o", "markersize": 3.5, "linewidth": 1.4}
THEORY_STYLE: dict[str, Any] = {"color": "black", "linestyle": "--", "linewidth": 1.2}
X_LABELS = {"n": "n (elements)", "E": "E (edges)", "n·W": "n·W (table cells: items × capacity)"}


INLINE_DPI = 80
"""Resolution of the plots shown in a notebook or inlined in its HTML: a panel about 340 pixels wide."""


LEGEND_BESIDE: dict[str, Any] = {"loc": "upper left", "bbox_to_anchor": (1.02, 1.0), "borderaxespad": 0.0}
"""Where every panel's legend goes: beside its axes, at their top."""


def _legends_beside(fig: Figure) -> None:
    """Puts every panel's legend beside its axes and widens the figure by the widest legend of each column of
    panels and by its own legend, so that the axes keep their width. Inside the axes, matplotlib's 'best' place
    differs from panel to panel and, where the lines fill a panel, hides some of them; beside, every legend of a
    kind of figure sits in one place and hides nothing."""
    literal_texts(fig)  # measured as they will be drawn
    renderer = fig.canvas.get_renderer()  # type: ignore[attr-defined]
    widest: dict[int, float] = {}
    for ax in fig.axes:
        legend = ax.get_legend()
        if legend is None:
            continue
        legend.set_loc(LEGEND_BESIDE["loc"])
        legend.set_bbox_to_anchor(LEGEND_BESIDE["bbox_to_anchor"], transform=ax.transAxes)
        legend.borderaxespad = LEGEND_BESIDE["borderaxespad"]
        spec = ax.get_subplotspec()
        column = spec.colspan.start if spec is not None else 0
        widest[column] = max(widest.get(column, 0.0), legend.get_window_extent(renderer).width / fig.dpi + 0.1)
    # The figure's own legends (the marks its panels share) stand beside them all.
    shared = max((legend.get_window_extent(renderer).width / fig.dpi + 0.1 for legend in fig.legends), default=0.0)
    # Widened once: a figure shown twice (a notebook's repr, then its file) keeps the width it was given.
    room = sum(widest.values()) + shared
    fig.set_figwidth(fig.get_figwidth() - getattr(fig, "legend_room", 0.0) + room)
    fig.legend_room = room  # type: ignore[attr-defined]


def _hold_lines(ax: Axes) -> None:
    """Widens limits set by hand that would cut a line short: every line stays whole inside its axes. On a log
    axis, values at or below zero have no place and are left out, as matplotlib leaves them out."""
    for index, axis in enumerate((ax.xaxis, ax.yaxis)):
        values = _line_values(ax, index, positive=axis.get_scale() == "log")
        limits = axis.get_view_interval()
        low, high = sorted(limits)
        if values.size and (values.min() < low or values.max() > high):
            held = (min(low, float(values.min())), max(high, float(values.max())))
            (ax.set_xlim if index == 0 else ax.set_ylim)(held if limits[0] <= limits[1] else held[::-1])


def _line_values(ax: Axes, index: int, positive: bool) -> NDArray[np.float64]:
    """The finite values along x (index 0) or y (1) of the axes' lines that are drawn in data coordinates along it
    (a horizontal rule's x is not)."""
    found = []
    for line in ax.get_lines():
        if not line.get_visible() or not line.get_transform().contains_branch_seperately(ax.transData)[index]:
            continue
        values = np.asarray(line.get_xydata(), dtype=float).reshape(-1, 2)[:, index]
        found.append(values[np.isfinite(values) & ((values > 0) if positive else True)])
    return np.concatenate(found) if found else np.array([])


def spread_axis(ax: Axes) -> None:
    """The y axis of counts on a log scale where its lines span more than a decade (each above zero), so that the
    small ones stay readable beside the large ones; on a linear one otherwise."""
    values = _line_values(ax, 1, positive=False)
    spans = values.size > 0 and values.min() > 0 and values.max() / values.min() > 10
    ax.set_yscale("log" if spans else "linear")


def finish(fig: Figure) -> Figure:
    """What every lab figure keeps, whoever drew it: labelled ticks enough on each axis, every line whole inside its
    axes, and every panel's legend beside its axes."""
    for ax in fig.axes:
        _hold_lines(ax)
        for axis in (ax.xaxis, ax.yaxis):
            _readable_ticks(axis)
    _legends_beside(fig)
    return fig


def png_bytes(fig: Figure, dpi: int = INLINE_DPI) -> bytes:
    finish(fig)
    rendered = io.BytesIO()
    fig.savefig(rendered, format="png", dpi=dpi)
    return rendered.getvalue()


def png_data_uri(fig: Figure) -> str:
    """The figure as a PNG inside a data: URI, for an <img> that needs no file and no script."""
    return "data:image/png;base64," + base64.b64encode(png_bytes(fig)).decode("ascii")


SUPERSCRIPTS = str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹")


class PlainLogFormatter(LogFormatter):
    """Labels of a base-10 log axis in plain text, 10³ rather than mathtext: a lab figure parses no text as math."""

    def _num_to_string(self, x: float, vmin: float, vmax: float) -> str:
        exponent = math.log10(x)
        if abs(exponent - round(exponent)) < 1e-10:
            return "10" + str(round(exponent)).translate(SUPERSCRIPTS)
        return f"{x:g}"


MIN_TICKS = 3
"""Labelled ticks on every axis: two cannot show which way a log axis runs nor how fast."""
LOG_SUBS = ((1.0,), (1.0, 3.0), (1.0, 2.0, 5.0), tuple(float(k) for k in range(1, 10)))
"""Ticks of a log axis, by the multiples of each power of ten they fall on, sparsest first."""
MAX_TICKS = 9
"""Powers of ten beyond this many are labelled every second (or third...) one."""
FEW_TICKS = 6
"""Multiples of the powers of ten beyond this many crowd their labels: round values evenly spaced instead."""
PLAIN_RANGE = (1e-3, 1e7)
"""Tick values read as plain numbers (0.003, 30,000) in this range; a log axis that leaves it is labelled 10ⁿ."""


class ReadableLogLocator(Locator):
    """Ticks of a base-10 log axis, at least MIN_TICKS within its limits: the powers of ten where it spans enough of
    them, else the sparsest of 1 and 3, 1, 2 and 5, or every multiple, times them that gives MIN_TICKS to
    FEW_TICKS, else round values evenly spaced (an axis from 150 to 370 holds no three multiples of a power of ten,
    one from 256 to 1,024 eight)."""

    def __call__(self) -> Sequence[float]:
        low, high = self.axis.get_view_interval() if self.axis is not None else (1.0, 10.0)
        return self.tick_values(low, high)

    def tick_values(self, vmin: float, vmax: float) -> Sequence[float]:
        low, high = sorted((vmin, vmax))
        if low <= 0:
            return LogLocator(base=10).tick_values(vmin, vmax)
        inside: list[float] = []
        first, last = math.floor(math.log10(low)), math.ceil(math.log10(high))
        for subs in LOG_SUBS:
            ticks = [multiple * 10.0**exponent for exponent in range(first, last + 1) for multiple in subs]
            inside = [tick for tick in ticks if low * (1 - 1e-9) <= tick <= high * (1 + 1e-9)]
            if len(subs) == 1 and len(inside) >= MIN_TICKS:
                return inside[:: -(-len(inside) // MAX_TICKS)]
            if MIN_TICKS <= len(inside) <= FEW_TICKS:
                return inside
        even = MaxNLocator(nbins=4, steps=[1, 2, 2.5, 5, 10], min_n_ticks=MIN_TICKS).tick_values(low, high)
        return [float(t) for t in even if low <= t <= high and t > 0] or inside


class ReadableLogFormatter(Formatter):
    """Labels of a log axis as a student reads them: plain numbers with thousands separators (0.3, 3,000) where
    every tick lies within PLAIN_RANGE; 10ⁿ (and two digits between) on an axis that leaves it."""

    plain = True

    def set_locs(self, locs: Sequence[float]) -> None:
        self.plain = all(PLAIN_RANGE[0] <= abs(value) < PLAIN_RANGE[1] for value in locs if value)

    def __call__(self, x: float, pos: int | None = None) -> str:
        if self.plain or x <= 0:
            return number(x)
        exponent = math.log10(x)
        if abs(exponent - round(exponent)) < 1e-10:
            return "10" + str(round(exponent)).translate(SUPERSCRIPTS)
        return f"{x:.2g}"


def _readable_ticks(axis: Axis) -> None:
    """At least MIN_TICKS labelled ticks on an axis whose ticks matplotlib chose (ticks set by hand are kept): on a
    log axis by ReadableLogLocator, on a linear one by its own locator asked for as many."""
    locator = axis.get_major_locator()
    if axis.get_scale() == "log" and type(locator) is LogLocator:
        axis.set_major_locator(ReadableLogLocator())
        if isinstance(axis.get_major_formatter(), LogFormatterSciNotation):
            axis.set_major_formatter(ReadableLogFormatter())
    elif axis.get_scale() == "linear" and type(locator) is AutoLocator:
        axis.set_major_locator(MaxNLocator(nbins="auto", steps=[1, 2, 2.5, 5, 10], min_n_ticks=MIN_TICKS))


class LabFigure(Figure):
    """A matplotlib Figure that shows every text as written and that Jupyter shows as an image by itself (the
    lab draws on Agg, outside pyplot, so no backend of the notebook's knows of it).

    Names and titles come from users and results files: '$' would start mathtext, which fails on most
    names, and a control character would reach the terminal in matplotlib's warning about its glyph. So
    whenever the figure is drawn, every text is made literal, by one rule, whatever drew it.
    """

    def draw(self, renderer: Any) -> None:
        with matplotlib.rc_context({"text.parse_math": False, "text.usetex": False}):  # tick labels are made now
            for axes in self.axes:
                for axis in (axes.xaxis, axes.yaxis):
                    _literal_ticks(axis)
            literal_texts(self)
            super().draw(renderer)

    def _repr_png_(self) -> bytes:
        return png_bytes(self)


def literal_texts(fig: Figure) -> None:
    """Every text of the figure shown as written: no mathtext, no TeX, control characters escaped."""
    for text in fig.findobj(Text):
        text.set_text(plain(text.get_text()))
        text.set_parse_math(False)
        text.set_usetex(False)


class Escaped(Formatter):
    """Another formatter's labels with their control characters escaped. Tick labels are made as the figure is
    drawn, after its texts were made literal, by whatever formatter the axis has (set_xticks with labels
    installs one that holds the names given)."""

    def __init__(self, shown: Formatter) -> None:
        self.shown = shown

    def set_axis(self, axis: Any) -> None:
        super().set_axis(axis)
        self.shown.set_axis(axis)

    def set_locs(self, locs: list[float]) -> None:
        self.shown.set_locs(locs)

    def __call__(self, x: float, pos: int | None = None) -> str:
        return plain(str(self.shown(x, pos)))

    def format_ticks(self, values: list[float]) -> list[str]:
        return [plain(str(label)) for label in self.shown.format_ticks(values)]

    def get_offset(self) -> str:
        return plain(self.shown.get_offset())

    def format_data(self, value: float) -> str:
        return plain(self.shown.format_data(value))

    def format_data_short(self, value: float) -> str:
        return plain(self.shown.format_data_short(value))


def _literal_ticks(axis: Axis) -> None:
    """Tick labels without mathtext, log axes labelled in plain text, every label escaped."""
    for formatter, setter in ((axis.get_major_formatter(), axis.set_major_formatter),
                              (axis.get_minor_formatter(), axis.set_minor_formatter)):  # fmt: skip
        if isinstance(formatter, Escaped):
            continue
        if isinstance(formatter, LogFormatterSciNotation):
            formatter = PlainLogFormatter(10, formatter.labelOnlyBase, formatter.minor_thresholds)
        setter(Escaped(formatter))


def _figure(
    panels: int, columns: int, title: str, panel_size: tuple[float, float] = (4.2, 3.4)
) -> tuple[Figure, list[Axes]]:
    rows = -(-panels // columns)
    fig = LabFigure(figsize=(panel_size[0] * columns, panel_size[1] * rows + 0.6), layout="constrained")
    FigureCanvasAgg(fig)
    axes = fig.subplots(rows, columns, squeeze=False).ravel().tolist()
    for extra in axes[panels:]:
        extra.set_axis_off()
    fig.suptitle(title, fontsize=12)
    return fig, axes


def _colors(labels: Sequence[str]) -> dict[str, str]:
    return {label: PALETTE[i % len(PALETTE)] for i, label in enumerate(dict.fromkeys(labels))}


def time_unit(seconds: Sequence[float]) -> tuple[str, float]:
    """The unit that times of this size read best in: the largest in which their median is 1 or more."""
    typical = float(np.median(seconds)) if len(seconds) else 1.0
    return next(((unit, scale) for unit, scale in UNIT_SECONDS.items() if typical >= scale), ("ns", 1e-9))


def _scale(series: Series, scale: float) -> float:
    return scale if series.unit == SECONDS else 1.0


def draw_series(
    ax: Axes,
    series: Series,
    color: str,
    fitted: bool = True,
    label: str | None = None,
    connect: bool = True,
    scale: float = 1.0,
    stopped: bool = False,
) -> None:
    """Medians with their quartile band, the fitted power law dashed, and an × where the series `stopped` short
    of the largest size its experiment measured.

    Times are divided by `scale` (seconds per unit of the axis). Unconnected, the medians are markers with
    quartile bars: for sizes such as n·W that do not fix the time alone, so that neighbouring points need not
    lie on one curve.
    """
    # A reading of zero (a call shorter than a microsecond clock's tick) has no place on a log axis.
    points = sorted((p for p in series.points if p.median > 0), key=lambda p: p.x)
    if not points:
        return
    x = np.array([p.x for p in points])
    medians = np.array([p.median for p in points]) / scale
    q1, q3 = np.array([p.quartiles for p in points]).T / scale
    style = PEER_STYLE if series.source == "peer" else OWN_STYLE
    if connect:
        ax.plot(x, medians, color=color, label=label or series.label, **style)
        ax.fill_between(x, q1, q3, color=color, alpha=0.18, linewidth=0)
    else:
        ax.errorbar(x, medians, yerr=[medians - q1, q3 - medians], color=color, label=label or series.label,
                    elinewidth=0.8, **(style | {"linestyle": "none"}))  # fmt: skip
    verdict = series.verdict if fitted else None
    drawn_over = [p.x for p in fitted_points(series)]
    if verdict is not None and drawn_over:  # over the points it was fitted to
        dense = np.geomspace(min(drawn_over), max(drawn_over), 50)
        ax.plot(dense, np.exp(verdict.intercept) * dense**verdict.slope / scale, color=color, linestyle="--",
                linewidth=1, alpha=0.9)  # fmt: skip
    if stopped:
        ax.plot(x[-1:], medians[-1:], marker="x", markersize=9, color=color, linestyle="none")


def _loglog(ax: Axes, x_name: str, unit: str = "µs", what: str = "time") -> None:
    ax.set_xscale("log")
    ax.set_yscale("log")
    # Minor ticks cost most of the drawing time; _label_log_axes gives narrow axes 2 and 5 instead.
    ax.minorticks_off()
    ax.set_xlabel(X_LABELS.get(x_name, x_name))
    ax.set_ylabel(f"{what} ({unit})")
    ax.grid(True, which="major", alpha=0.3)


def _growth_legend(fig: Figure, axes: Sequence[Axes], extra: Sequence[Artist] = ()) -> None:
    """The marks every panel shares; each panel's own legend names its series with their verdicts."""
    handles: list[Artist] = []
    labels: list[str] = []
    keys: list[Artist] = [
        Line2D([], [], color="grey", linestyle="--", label="fitted power law"),
        Line2D([], [], color="grey", marker="x", linestyle="none", markersize=8, label="cut at the time budget"),
        *extra,
    ]
    fig.legend(
        [*handles, *keys], [*labels, *(str(k.get_label()) for k in keys)], loc="outside right center", fontsize=8
    )


CROSSING_STYLE: dict[str, Any] = {"color": "grey", "alpha": 0.16, "linewidth": 0}
CROSSING_KEY = "where two cross (95% interval)"


def crossover_bands(ax: Axes, experiment: Experiment, group: str) -> bool:
    """A shaded span over the interval of each crossover of the group that the findings state, a dotted line at its
    size; an end past the sizes measured reaches the edge of those sizes. Whether it drew one."""
    stated = [c for c in experiment.analysis.get(CROSSOVERS, []) if c["group"] == group and c["finding"] and c["at"]]
    for crossover in stated:
        low, high = crossover["interval"]
        first, last = crossover["ends"][0]["x"], crossover["ends"][-1]["x"]
        ax.axvspan(first if low is None else low, last if high is None else high, **CROSSING_STYLE)
        ax.axvline(crossover["at"], color="grey", linestyle=":", linewidth=1)
    return bool(stated)


def growth_panels(experiment: Experiment, columns: int = 2) -> Figure:
    """Time against size on log-log axes, one panel per input group, one colour per contender; each legend
    entry carries the series' verdict."""
    groups = list(dict.fromkeys(s.group for s in experiment.series))
    colors = _colors([s.label for s in experiment.series])
    unit, scale = time_unit([p.median for s in experiment.series for p in s.points])
    fig, axes = _figure(len(groups), columns, experiment.title)
    banded = False
    for ax, group in zip(axes, groups):
        banded = crossover_bands(ax, experiment, group) or banded
        for series in (s for s in experiment.series if s.group == group):
            verdict = f": {series.verdict.growth(series.x_name)}" if series.verdict else ""
            stopped = experiment.stopped_short(series)
            draw_series(ax, series, colors[series.label], label=series.label + verdict, scale=scale, stopped=stopped)
            _loglog(ax, series.x_name, unit)
        ax.set_title(group, fontsize=10)
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=6.5)
    _growth_legend(fig, axes, [Patch(label=CROSSING_KEY, **CROSSING_STYLE)] if banded else [])
    return fig


@dataclass(frozen=True)
class PeerRatio:
    """One peer on one row of a bench: quorvil's median time over the peer's, on the same input."""

    work: str
    peer: str
    ratio: float


def bench_point(experiment: Experiment, label: str, work: str) -> Point | None:
    """The one point a contender measured on a row of a bench; None where it was not run."""
    series = experiment.find(label, work)
    return series.points[0] if series and series.points else None


def peer_ratios(experiment: Experiment) -> list[PeerRatio]:
    """Row by row, the ratio of quorvil's time to each peer's, where both ran: what a bench's table and its figure
    show."""
    found = []
    for row in experiment.analysis.get("rows", []):
        own = bench_point(experiment, row["own"]["label"], row["work"])
        for peer in row["peers"]:
            theirs = bench_point(experiment, peer["label"], row["work"])
            if own is not None and theirs is not None and theirs.median > 0:
                found.append(PeerRatio(row["work"], peer["label"], own.median / theirs.median))
    return found


BENCH_ROW_INCHES = 0.24
"""Height of one line of a bench's ratio figure: a peer, or the work heading its peers."""
BENCH_MARGIN = 1.3
"""How far a bench's ratio axis reaches beyond its smallest and largest ratio, for the values written beside them."""


def bench_ratios(experiment: Experiment) -> Figure:
    """Each peer's ratio quorvil / peer as a dot on a log axis with 1 marked, a line per peer under its work; left
    of 1 quorvil took less time."""
    ratios = peer_ratios(experiment)
    works = list(dict.fromkeys(r.work for r in ratios))
    lines = len(works) + len(ratios)
    fig, [ax] = _figure(1, 1, experiment.title, (8.0, BENCH_ROW_INCHES * lines + 1.0))
    position = float(lines)
    peers_at: list[float] = []
    for work in works:
        ax.text(0.01, position, work, transform=ax.get_yaxis_transform(), fontsize=8, fontweight="bold",
                va="center")  # fmt: skip
        for ratio in (r for r in ratios if r.work == work):
            position -= 1
            peers_at.append(position)
            ax.plot([ratio.ratio], [position], marker="o", markersize=5, color=PALETTE[0], linestyle="none")
            ax.annotate(f"{ratio.ratio:.2f}×", (ratio.ratio, position), xytext=(5, 0), textcoords="offset points",
                        fontsize=7, va="center")  # fmt: skip
        position -= 1
    ax.axvline(1.0, **THEORY_STYLE)
    ax.set_xscale("log")
    values = [r.ratio for r in ratios] + [1.0]
    ax.set_xlim(min(values) / BENCH_MARGIN, max(values) * BENCH_MARGIN)
    ax.set_ylim(position + 0.5, lines + 0.5)
    ax.set_yticks(peers_at, [r.peer for r in ratios])
    ax.tick_params(axis="y", labelsize=8)
    ax.set_xlabel("time ratio quorvil / peer (log scale; left of 1, quorvil took less time)")
    ax.grid(True, axis="x", alpha=0.3)
    return fig


def _space_label(series: Series) -> str:
    """The series' label with the verdict on its memory, as its legend shows it: said apart from the verdict on its
    time, which "label: growth" gives in every other view."""
    space = series.space
    verdict = space.verdict if space else None
    if verdict is None:
        return series.label
    if verdict.models == ("1",) and space is not None and not any(p.peak_bytes for p in space.measured):
        return f"{series.label} (memory: none on the heap)"
    return f"{series.label} (memory: {model_names(verdict.models, series.x_name, explained=False)})"


def draw_space(ax: Axes, series: Series, color: str) -> None:
    """The peak bytes of a call at each size measured, with the power law of its verdict dashed; a series that
    allocated nothing at any size has no place on a log axis and is named in the legend alone."""
    space = series.space
    if space is None:
        return
    held = sorted((p.x, p.peak_bytes) for p in space.measured if p.peak_bytes)
    style = PEER_STYLE if series.source == "peer" else OWN_STYLE
    if not held:
        ax.plot([], [], color=color, label=_space_label(series), linestyle="none", marker=style["marker"])
        return
    x = np.array([x for x, _ in held])
    ax.plot(x, [peak for _, peak in held], color=color, label=_space_label(series), **style)
    verdict = space.verdict
    if verdict is not None and len(held) > 1:
        dense = np.geomspace(x.min(), x.max(), 50)
        ax.plot(dense, np.exp(verdict.intercept) * dense**verdict.slope, color=color, linestyle="--", linewidth=1,
                alpha=0.9)  # fmt: skip


def space_panels(experiment: Experiment, columns: int = 3) -> Figure:
    """The memory a call adds against size, beside the time figures: one panel per input group, one colour per
    contender as there, each legend entry with the verdict on its memory."""
    spaced = [s for s in experiment.series if s.space is not None and s.space.measured]
    # A panel per group and size measure: n·W and n of one group are different axes.
    panels = list(dict.fromkeys((s.group, s.x_name) for s in spaced))
    several = len({x_name for _, x_name in panels}) > 1
    colors = _colors([s.label for s in experiment.series])
    fig, axes = _figure(len(panels), columns, f"{experiment.title.split(':')[0]}: memory a call adds against size")
    for ax, (group, x_name) in zip(axes, panels):
        for series in (s for s in spaced if (s.group, s.x_name) == (group, x_name)):
            draw_space(ax, series, colors[series.label])
        _loglog(ax, x_name, "bytes", "peak memory")
        ax.set_title(f"{group}, against {x_name}" if several else group, fontsize=10)
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=6.5, loc="best")
    fig.legend([Line2D([], [], color="grey", linestyle="--")], ["fitted power law"], loc="outside right center",
               fontsize=8)  # fmt: skip
    return fig


def figures(experiment: Experiment) -> list[tuple[str, Figure]]:
    """Every plot of an experiment, each with the file name it is saved under: its kind's, then the memory of its
    calls where it was measured."""
    checks.of_type(experiment, Experiment, "figures' experiment")
    if not any(series.points for series in experiment.series):  # a run stopped before it measured this one
        return []
    if experiment.kind == BENCH.kind:
        return [(f"{experiment.id}.png", finish(bench_ratios(experiment)))] if peer_ratios(experiment) else []
    drawers = list(kind_views(experiment).figures)
    if any(s.space is not None and s.space.measured for s in experiment.series):
        drawers.append(("-memory", space_panels))
    return [(f"{experiment.id}{suffix}.png", finish(draw(experiment))) for suffix, draw in drawers]


def save_figure(fig: Figure, path: Path, dpi: int = 110) -> None:
    """Saves a PNG with a palette of 256 colours: a third of the size, and no difference to the eye."""
    quantized = io.BytesIO()
    with Image.open(io.BytesIO(png_bytes(fig, dpi))) as image:
        image.convert("RGB").quantize(colors=256, method=Image.Quantize.FASTOCTREE).save(quantized, format="PNG")
    write_atomic(path, quantized.getvalue())
