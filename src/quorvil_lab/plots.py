"""Plots of every experiment, drawn with matplotlib's object API on the non-interactive Agg backend."""

from __future__ import annotations

import base64
import io
import math
from collections.abc import Callable, Sequence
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
from matplotlib.text import Text
from matplotlib.ticker import FixedFormatter, FuncFormatter, LogFormatter, LogFormatterSciNotation, LogLocator
from PIL import Image

from quorvil_lab import theory
from quorvil_lab.files import write_atomic
from quorvil_lab.fitting import MODELS, fitted_points
from quorvil_lab.results import SECONDS, STEP_COUNTERS, UNIT_SECONDS, Experiment, Series, model_names
from quorvil_lab.text import plain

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


def settle_legends(fig: Figure) -> None:
    """Moves each panel's legend that hides a line beside its axes, and widens the figure by as much, so that the
    axes keep their width: matplotlib's 'best' place is only the least bad one when the lines fill the panel."""
    legends = [(ax, legend) for ax in fig.axes if (legend := ax.get_legend()) is not None]
    if not legends:
        return
    fig.draw_without_rendering()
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


def png_bytes(fig: Figure, dpi: int = INLINE_DPI) -> bytes:
    settle_legends(fig)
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


def _literal_ticks(axis: Axis) -> None:
    """Tick labels without mathtext: names given as labels escaped, log axes labelled in plain text."""
    for major, formatter in ((True, axis.get_major_formatter()), (False, axis.get_minor_formatter())):
        if isinstance(formatter, FixedFormatter):
            formatter.seq = [plain(str(label)) for label in formatter.seq]
        elif isinstance(formatter, LogFormatterSciNotation):
            literal = PlainLogFormatter(10, formatter.labelOnlyBase, formatter.minor_thresholds)
            (axis.set_major_formatter if major else axis.set_minor_formatter)(literal)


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


def _growth_legend(fig: Figure, axes: Sequence[Axes], extra: Sequence[Line2D] = ()) -> None:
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


def growth_panels(experiment: Experiment, columns: int = 3) -> Figure:
    """Time against size on log-log axes, one panel per input group, one colour per contender; each legend
    entry carries the series' verdict."""
    groups = list(dict.fromkeys(s.group for s in experiment.series))
    colors = _colors([s.label for s in experiment.series])
    unit, scale = time_unit([p.median for s in experiment.series for p in s.points])
    fig, axes = _figure(len(groups), columns, experiment.title)
    for ax, group in zip(axes, groups):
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
    _growth_legend(fig, axes)
    return fig


def hashing_probes(experiment: Experiment) -> Figure:
    """Mean probes against the load factor for each table and kind of search, with the textbook curve."""
    tables = list(dict.fromkeys(s.params["table"] for s in experiment.series))
    searches = list(dict.fromkeys(s.params["search"] for s in experiment.series))
    colors = _colors([s.params["hash"] for s in experiment.series])
    slots = int(experiment.params["slots"])
    fig, axes = _figure(len(tables) * len(searches), len(searches), experiment.title, (5.0, 3.6))
    for row, table in enumerate(tables):
        for column, search in enumerate(searches):
            ax = axes[row * len(searches) + column]
            for series in experiment.series:
                hash_name = series.params["hash"]
                if series.params["table"] != table or series.params["search"] != search or not series.points:
                    continue
                loads = [p.x for p in series.points]
                ax.plot(loads, [p.counts["probes"] for p in series.points], marker="o", markersize=3,
                        color=colors[hash_name], label=hash_name)  # fmt: skip
                if experiment.stopped_short(series):
                    ax.plot(
                        loads[-1], series.points[-1].counts["probes"], marker="x", markersize=9, color=colors[hash_name]
                    )
            alphas = np.linspace(0.01, 0.95, 100)
            curve = np.array([theory.mean_probes(table, search, a, slots) for a in alphas])
            ax.plot(alphas, curve, label="textbook expectation", **THEORY_STYLE)
            ax.set_xlabel("load factor α (keys / slots)")
            ax.set_ylabel("slots examined" if table == "open addressing" else "keys compared")
            ax.set_title(f"{table}: {search} search", fontsize=10)
            ax.set_yscale("log" if table == "open addressing" else "linear")
            top = 1.6 * float(np.max(curve))
            ax.set_ylim(0.8 if table == "open addressing" else 0, top)
            ax.grid(True, alpha=0.3)
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="outside right center", fontsize=8)
    return fig


def hashing_cost(experiment: Experiment) -> Figure:
    """Nanoseconds per search against probes, with the line a + b·probes fitted per table and hash.

    Log-log axes keep the poor hash's long walks and the good hashes' short ones readable together.
    """
    tables = list(dict.fromkeys(s.params["table"] for s in experiment.series))
    colors = _colors([s.params["hash"] for s in experiment.series])
    fig, axes = _figure(
        len(tables), len(tables), "Time per search against probes: b is the cost of one probe", (5.4, 4.0)
    )
    lines = experiment.analysis.get("tables", {})
    for ax, table in zip(axes, tables):
        for (label, hash_name), (probes, nanoseconds, spread) in _cost_points(experiment, table).items():
            ax.errorbar(probes, nanoseconds, yerr=spread, fmt="o", markersize=3, color=colors[hash_name],
                        elinewidth=0.6, alpha=0.8)  # fmt: skip
            cost = lines.get(label, {}).get("cost")
            if not cost:
                continue
            xs = np.geomspace(max(min(probes), 0.01), max(probes), 40)
            ys = (cost["a"] + cost["b"] * xs) * 1e9
            ax.plot(xs[ys > 0], ys[ys > 0], color=colors[hash_name], linestyle="--", linewidth=1,
                    label=f"{hash_name}: {_cost_terms(cost)}")  # fmt: skip
        _loglog(ax, "probes", "ns", "time per search")
        ax.set_xlabel(
            "mean slots examined per search" if table == "open addressing" else "mean keys compared per search"
        )
        ax.set_title(table, fontsize=10)
        ax.legend(fontsize=7, title="fitted a + b·probes (dashed)", title_fontsize=7)
    return fig


def _cost_terms(cost: dict[str, Any]) -> str:
    """'a = 310 ns, b = 12 ns/probe', naming a term dropped where the fit would have put it below zero."""
    terms = {"a": f"a = {cost['a'] * 1e9:,.0f} ns", "b": f"b = {cost['b'] * 1e9:,.0f} ns/probe"}
    dropped = cost.get("dropped")
    if dropped:
        terms[dropped] = f"{dropped} dropped (fitted below 0)"
    return ", ".join(terms.values())


def _cost_points(
    experiment: Experiment, table: str
) -> dict[tuple[str, str], tuple[list[float], list[float], list[list[float]]]]:
    """Per hash function on the table, by label and hash: mean probes, median ns and the quartile distances,
    both searches together."""
    points: dict[tuple[str, str], tuple[list[float], list[float], list[list[float]]]] = {}
    for series in experiment.series:
        if series.params["table"] != table:
            continue
        probes, nanoseconds, spread = points.setdefault((series.label, series.params["hash"]), ([], [], [[], []]))
        for p in series.points:
            q1, q3 = p.quartiles
            probes.append(p.counts["probes"])
            nanoseconds.append(p.median * 1e9)
            spread[0].append((p.median - q1) * 1e9)
            spread[1].append((q3 - p.median) * 1e9)
    return points


def graph_steps(experiment: Experiment) -> Figure:
    """Kruskal's and Prim's counts against E, with 2E, the fitted c·E·log₂E and the sorting floor."""
    kinds = list(dict.fromkeys(s.group for s in experiment.series))
    colors = _colors(kinds)
    fig, axes = _figure(2, 2, "Steps counted by the algorithms against the number of edges E", (5.0, 3.8))
    for ax, algorithm in zip(axes, STEP_COUNTERS):
        every_e: list[float] = []
        every_steps: list[float] = []
        for series in experiment.series:
            if series.params.get("contender") != algorithm or not series.points:
                continue
            e = [p.x for p in series.points]
            steps = [p.counts["steps"] for p in series.points]
            ax.plot(
                e, steps, marker="o", markersize=3.5, linestyle="none", color=colors[series.group], label=series.group
            )
            every_e += e
            every_steps += steps
        if not every_e:
            continue
        dense = np.geomspace(min(every_e), max(every_e), 60)
        if algorithm == "Prim":
            ax.plot(dense, [theory.prim_count(round(e)) for e in dense], label="2E", **THEORY_STYLE)
        else:
            c = float(experiment.analysis.get("kruskal_c") or 0.0)
            ax.plot(dense, c * dense * np.log2(dense), label=f"fitted {c:.2f}·E·log₂E", **THEORY_STYLE)
            ax.plot(dense, [theory.kruskal_floor(round(e)) for e in dense], color="grey", linestyle=":",
                    label="floor log₂((2E)!) + 2E")  # fmt: skip
        _loglog(ax, "E", "count", "steps")
        ax.set_ylabel("steps counted")
        ax.set_title(algorithm, fontsize=10)
        ax.legend(fontsize=8)
    return fig


def knapsack_time(experiment: Experiment) -> Figure:
    """The exact solver (and ortools) against n·W, the greedy solver against n, one colour per class."""
    classes = list(dict.fromkeys(s.group for s in experiment.series))
    colors = _colors(classes)
    fig, axes = _figure(2, 2, experiment.title, (5.2, 4.0))
    for ax, x_name, key in zip(axes, ("n·W", "n"), ("exact", "greedy")):
        drawn = [s for s in experiment.series if s.x_name == x_name]
        unit, scale = time_unit([p.median for s in drawn for p in s.points])
        for series in drawn:
            label = "_nolegend_" if series.source == "peer" else series.group
            # Instances of several value ranges (in older results) share sizes of n·W but not their times.
            one_range = len({p.params.get("R") for p in series.points}) == 1
            draw_series(ax, series, colors[series.group], fitted=False, label=label, connect=one_range, scale=scale,
                        stopped=experiment.stopped_short(series))  # fmt: skip
        handles, labels = ax.get_legend_handles_labels()
        fit = experiment.analysis.get(key)
        xs = [p.x for s in drawn if s.source == "quorvil" for p in s.points]
        if fit and xs:
            dense = np.geomspace(min(xs), max(xs), 50)
            model = "x" if key == "exact" else fit["model"]  # the straight line the table's size predicts
            curve = fit["coefficients"][model] * np.exp(next(m for m in MODELS if m.key == model).log_f(dense))
            handles += ax.plot(dense, curve / scale, **THEORY_STYLE)
            described = f"{model_names([fit['model']], x_name)} (slope {fit['slope']:.2f} ± {fit['slope_ci']:.2f})"
            labels.append(
                f"c·n·W, c = {fit['per_cell_seconds'] * 1e9:.2g} ns per cell (best fit: {described})"
                if key == "exact"
                else f"all classes: {described}"
            )
        if x_name == "n·W":
            handles += [Line2D([], [], color="grey", **(OWN_STYLE | {"linestyle": "none"})),
                        Line2D([], [], color="grey", **(PEER_STYLE | {"linestyle": "none"}))]  # fmt: skip
            labels += ["quorvil exact solver", "ortools"]
        _loglog(ax, x_name, unit)
        ax.set_title("exact solver and ortools" if x_name == "n·W" else "greedy solver", fontsize=10)
        ax.legend(handles, labels, fontsize=7)
    return fig


def knapsack_quality(experiment: Experiment) -> Figure:
    """Greedy value / optimum per class as box plots, with the improved greedy and its ½ guarantee."""
    fig, axes = _figure(1, 1, experiment.title, (8.0, 4.2))
    ax = axes[0]
    classes = [s.group for s in experiment.series]
    greedy = [[p.counts["greedy"] / p.counts["optimum"] for p in s.points] for s in experiment.series]
    improved = [[p.counts["improved"] / p.counts["optimum"] for p in s.points] for s in experiment.series]
    positions = np.arange(len(classes), dtype=float)
    for offset, data, color, label in (
        (-0.18, greedy, PALETTE[0], "greedy"),
        (0.18, improved, PALETTE[2], "improved greedy"),
    ):
        parts = ax.boxplot(data, positions=positions + offset, widths=0.3, patch_artist=True, manage_ticks=False)
        for box in parts["boxes"]:
            box.set_facecolor(color)
            box.set_alpha(0.5)
        ax.plot([], [], color=color, linewidth=8, alpha=0.5, label=label)
    ax.axhline(theory.IMPROVED_GREEDY_GUARANTEE, label="½: guarantee of the improved greedy", **THEORY_STYLE)
    ax.set_xticks(positions, classes)
    ax.set_ylim(0, 1.05)
    ax.set_ylabel("value found / optimum")
    ax.set_xlabel("instance class")
    ax.grid(True, axis="y", alpha=0.3)
    ax.legend(fontsize=8, loc="best")
    return fig


def figures(experiment: Experiment) -> list[tuple[str, Figure]]:
    """Every plot of an experiment, each with the file name it is saved under."""
    drawers: dict[str, list[tuple[str, Callable[[Experiment], Figure]]]] = {
        "sorting": [("", growth_panels)],
        "graph": [("-time", lambda e: growth_panels(e, columns=2)), ("-steps", graph_steps)],
        "hashing": [("-probes", hashing_probes), ("-cost", hashing_cost)],
        "knapsack-time": [("", knapsack_time)],
        "knapsack-quality": [("", knapsack_quality)],
    }
    if not any(series.points for series in experiment.series):  # a run stopped before it measured this one
        return []
    drawn = [(f"{experiment.id}{suffix}.png", draw(experiment)) for suffix, draw in drawers.get(experiment.kind, [])]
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
