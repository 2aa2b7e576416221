"""Plots of every experiment, drawn with matplotlib's object API on the non-interactive Agg backend."""

from __future__ import annotations

import base64
import io
import math
from collections.abc import Sequence
from pathlib import Path
from typing import Any

import matplotlib
import numpy as np
from matplotlib.artist import Artist
from matplotlib.axes import Axes
from matplotlib.axis import Axis
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.legend import Legend
from matplotlib.lines import Line2D
from matplotlib.patches import Patch
from matplotlib.text import Text
from matplotlib.ticker import Formatter, FuncFormatter, LogFormatter, LogFormatterSciNotation, LogLocator
from PIL import Image

from quorvil_lab import checks
from quorvil_lab.files import write_atomic
from quorvil_lab.fitting import fitted_points
from quorvil_lab.results import CROSSOVERS, SECONDS, UNIT_SECONDS, Experiment, Series, model_names
from quorvil_lab.text import plain
from quorvil_lab.views import kind_views

PALETTE = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf")
PEER_STYLE: dict[str, Any] = {"marker": "s", "markersize": 3, "linewidth": 1, "alpha": 0.75}
OWN_STYLE: dict[str, Any] = {"marker": "o", "markersize": 3.5, "linewidth": 1.4}
THEORY_STYLE: dict[str, Any] = {"color": "black", "linestyle": "--", "linewidth": 1.2}
X_LABELS = {"n": "n (elements)", "E": "E (edges)", "n·W": "n·W (table cells: items × capacity)"}


INLINE_DPI = 80
"""Resolution of the plots shown in a notebook or inlined in its HTML: a panel about 340 pixels wide."""


def _hides_a_line(ax: Axes, legend: Legend, renderer: Any) -> bool:
    """Whether the legend, as drawn, covers any part of a line or marker of its axes."""
    box = legend.get_window_extent(renderer)
    for line in ax.get_lines():
        if not line.get_visible() or len(np.asarray(line.get_xydata())) == 0:
            continue
        path = line.get_transform().transform_path(line.get_path())
        if path.intersects_bbox(box, filled=False) or box.count_contains(path.vertices) > 0:
            return True
    return False


def settle_legends(fig: Figure) -> bool:
    """Moves each panel's legend that hides a line beside its axes, and widens the figure by as much, so that the
    axes keep their width: matplotlib's 'best' place is only the least bad one when the lines fill the panel.
    Read off the figure's last draw, which placed its legends and laid it out; says whether it moved one."""
    legends = [(ax, legend) for ax in fig.axes if (legend := ax.get_legend()) is not None]
    if not legends:
        return False
    renderer = fig.canvas.get_renderer()  # type: ignore[attr-defined]
    widest: dict[int, float] = {}
    for ax, legend in legends:
        if not _hides_a_line(ax, legend, renderer):
            continue
        entries = [
            (handle, text.get_text()) for handle, text in zip(legend.legend_handles, legend.get_texts()) if handle
        ]
        title = legend.get_title()
        options: dict[str, Any] = {
            "loc": "upper left", "bbox_to_anchor": (1.02, 1.0), "borderaxespad": 0.0,
            "fontsize": legend.get_texts()[0].get_fontsize() if entries else None,
            "title": title.get_text() or None, "title_fontsize": title.get_fontsize(),
        }  # fmt: skip
        moved = ax.legend([handle for handle, _ in entries], [label for _, label in entries], **options)
        for text in [*moved.get_texts(), moved.get_title()]:  # made literal as the drawn figure's were
            text.set_parse_math(False)
        spec = ax.get_subplotspec()
        column = spec.colspan.start if spec is not None else 0
        widest[column] = max(widest.get(column, 0.0), moved.get_window_extent(renderer).width / fig.dpi + 0.1)
    if widest:
        fig.set_figwidth(fig.get_figwidth() + sum(widest.values()))
    return bool(widest)


def png_bytes(fig: Figure, dpi: int = INLINE_DPI) -> bytes:
    # Drawn once, then again only where a legend had to move: most legends find a free corner, and a draw is
    # most of a figure's cost.
    rendered = _png(fig, dpi)
    return _png(fig, dpi) if settle_legends(fig) else rendered


def _png(fig: Figure, dpi: int) -> bytes:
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
            for text in self.findobj(Text):
                text.set_text(plain(text.get_text()))
                text.set_parse_math(False)
                text.set_usetex(False)
            super().draw(renderer)

    def _repr_png_(self) -> bytes:
        return png_bytes(self)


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


def growth_panels(experiment: Experiment, columns: int = 3) -> Figure:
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
            verdict = (
                f": {model_names(series.verdict.models, series.x_name, explained=False)}" if series.verdict else ""
            )
            stopped = experiment.stopped_short(series)
            draw_series(ax, series, colors[series.label], label=series.label + verdict, scale=scale, stopped=stopped)
            _loglog(ax, series.x_name, unit)
        ax.set_title(group, fontsize=10)
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=6.5, loc="best")
    _growth_legend(fig, axes, [Patch(label=CROSSING_KEY, **CROSSING_STYLE)] if banded else [])
    return fig


def figures(experiment: Experiment) -> list[tuple[str, Figure]]:
    """Every plot of an experiment, each with the file name it is saved under."""
    checks.of_type(experiment, Experiment, "figures' experiment")
    if not any(series.points for series in experiment.series):  # a run stopped before it measured this one
        return []
    drawers = kind_views(experiment).figures
    drawn = [(f"{experiment.id}{suffix}.png", draw(experiment)) for suffix, draw in drawers]
    for _, fig in drawn:
        _label_log_axes(fig)
    return drawn


def _label_log_axes(fig: Figure) -> None:
    """Ticks at 1, 2 and 5 times the powers of ten on log axes spanning about a decade or less, so that each
    has labels; at the powers of ten alone on wider ones."""
    for ax in fig.axes:
        for axis, limits in ((ax.xaxis, ax.get_xlim()), (ax.yaxis, ax.get_ylim())):
            if axis.get_scale() == "log" and min(limits) > 0:
                if np.log10(max(limits) / min(limits)) < 1.2:
                    axis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
                    axis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:g}"))
                else:
                    axis.set_major_locator(LogLocator(base=10))


def save_figure(fig: Figure, path: Path, dpi: int = 110) -> None:
    """Saves a PNG with a palette of 256 colours: a third of the size, and no difference to the eye."""
    quantized = io.BytesIO()
    with Image.open(io.BytesIO(png_bytes(fig, dpi))) as image:
        image.convert("RGB").quantize(colors=256, method=Image.Quantize.FASTOCTREE).save(quantized, format="PNG")
    write_atomic(path, quantized.getvalue())
