"""The knapsack family's views: the solvers' time against n·W and n, and the greedy fill's quality per class."""

from __future__ import annotations

import numpy as np
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from quorvil_lab.families.knapsack.analysis import IMPROVED_GREEDY_GUARANTEE, growth_by_class
from quorvil_lab.plots import (
    OWN_STYLE,
    PALETTE,
    PEER_STYLE,
    THEORY_STYLE,
    _colors,
    _figure,
    _loglog,
    draw_series,
    time_unit,
)
from quorvil_lab.report import Table
from quorvil_lab.results import Experiment
from quorvil_lab.text import number
from quorvil_lab.views import FamilyViews, KindViews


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
        solver = experiment.analysis.get(key)
        xs = [p.x for s in drawn if s.source == "quorvil" for p in s.points]
        if solver and xs:
            dense = np.geomspace(min(xs), max(xs), 50)
            # The exact solver's line is the table's size times its cost per cell; the greedy's, its power law.
            if key == "exact":
                curve = solver["per_cell_seconds"] * dense
            else:
                curve = np.exp(solver["intercept"]) * dense ** solver["slope"]
            handles += ax.plot(dense, curve / scale, **THEORY_STYLE)
            per_cell = f"c·n·W, c = {solver['per_cell_seconds'] * 1e9:.2g} ns per cell; " if key == "exact" else ""
            labels.append(f"{per_cell}all classes: {growth_by_class(experiment, x_name)} (slope {solver['slope']:.2f} ± "
                          f"{solver['slope_ci']:.2f})")  # fmt: skip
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
    # The axis spans the fractions found: where all lie above the guarantee, a rule at ½ would squeeze every box
    # into the top of the panel, so the legend names the guarantee instead.
    guarantee = "½: guarantee of the improved greedy"
    if min((value for values in greedy + improved for value in values), default=0.0) <= IMPROVED_GREEDY_GUARANTEE:
        ax.axhline(IMPROVED_GREEDY_GUARANTEE, label=guarantee, **THEORY_STYLE)
    else:
        ax.plot([], [], label=f"{guarantee} (below every fraction here)", **THEORY_STYLE)
    ax.set_xticks(positions, classes)
    ax.set_ylabel("value found / optimum")
    ax.set_xlabel("instance class")
    ax.grid(True, axis="y", alpha=0.3)
    ax.legend(fontsize=8)
    return fig


def quality_table(experiment: Experiment) -> Table:
    rows = [
        [group, number(c["instances"]), f"{c['median']:.3f}", f"{c['worst']:.3f}", f"{c['improved_worst']:.3f}"]
        for group, c in experiment.analysis.get("classes", {}).items()
    ]
    return Table(
        experiment.title,
        ["class", "instances", "greedy median", "greedy worst", "improved worst (≥ 0.5)"],
        rows,
        experiment.notes,
    )


VIEWS = FamilyViews(
    (
        KindViews("knapsack-time", (("", knapsack_time),)),
        KindViews("knapsack-quality", (("", knapsack_quality),), lambda e: [quality_table(e)]),
    ),
    judged_counts_text="the table cells the exact knapsack decides (each item, every capacity from its weight up to W)",
)
