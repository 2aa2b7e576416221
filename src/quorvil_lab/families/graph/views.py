"""The graph family's views: time against E, and the steps the spanning trees count against theory."""

from __future__ import annotations

import numpy as np
from matplotlib.figure import Figure

from quorvil_lab.families.graph.analysis import kruskal_floor, prim_count
from quorvil_lab.families.graph.model import STEP_COUNTERS
from quorvil_lab.plots import THEORY_STYLE, _colors, _figure, _loglog, growth_panels
from quorvil_lab.report import Table, growth_table
from quorvil_lab.results import Experiment
from quorvil_lab.views import FamilyViews, KindViews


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
            ax.plot(dense, [prim_count(round(e)) for e in dense], label="2E", **THEORY_STYLE)
        else:
            c = float(experiment.analysis.get("kruskal_c") or 0.0)
            ax.plot(dense, c * dense * np.log2(dense), label=f"fitted {c:.2f}·E·log₂E", **THEORY_STYLE)
            ax.plot(dense, [kruskal_floor(round(e)) for e in dense], color="grey", linestyle=":",
                    label="floor log₂((2E)!) + 2E")  # fmt: skip
        _loglog(ax, "E", "count", "steps")
        ax.set_ylabel("steps counted")
        ax.set_title(algorithm, fontsize=10)
        ax.legend(fontsize=8)
    return fig


def steps_table(experiment: Experiment) -> Table:
    """Kruskal's count over E·log₂E, and whether Prim's count was exactly 2E on every graph."""
    rows = []
    for title, entry in experiment.analysis.get("steps", {}).items():
        if "exactly_2E" in entry:
            rows.append([title, "exactly 2E on every graph" if entry["exactly_2E"] else "differs from 2E"])
        else:
            low, high = entry["floor_ratio"]
            rows.append([title, f"{entry['c']:.2f}·E·log₂E, {low:.2f}× to {high:.2f}× the floor"])
    return Table("Steps counted", ["algorithm, graph", "count"], rows)


VIEWS = FamilyViews(
    (
        KindViews(
            "graph",
            (("-time", growth_panels), ("-steps", graph_steps)),
            lambda e: [growth_table(e), steps_table(e)],
        ),
    ),
    judged_counts_text="the steps the spanning trees report",
)
