"""The hashing family's views: probes against the load factor beside the textbook's, the cost of a probe, and
probes against n at a fixed load factor."""

from __future__ import annotations

from typing import Any

import numpy as np
from matplotlib.axes import Axes
from matplotlib.figure import Figure
from numpy.typing import NDArray

from quorvil_lab.families.hashing.analysis import mean_probes, probes_over_n
from quorvil_lab.families.hashing.model import SEARCHES
from quorvil_lab.plots import THEORY_STYLE, _colors, _figure, _loglog, spread_axis
from quorvil_lab.report import CUT_MARK, Table
from quorvil_lab.results import Experiment
from quorvil_lab.text import counted, number
from quorvil_lab.views import FamilyViews, KindViews


def _probe_panels(
    experiment: Experiment, panel_size: tuple[float, float]
) -> tuple[Figure, list[tuple[Axes, str, str]]]:
    """A panel per table and kind of search, each with the mean probes of every hash against the series' x (✗ where
    the budget cut a series short); the panels with their table and search, for the caller to finish."""
    tables = list(dict.fromkeys(s.params["table"] for s in experiment.series))
    searches = list(dict.fromkeys(s.params["search"] for s in experiment.series))
    colors = _colors([s.params["hash"] for s in experiment.series])
    fig, axes = _figure(len(tables) * len(searches), len(searches), experiment.title, panel_size)
    panels = []
    for row, table in enumerate(tables):
        for column, search in enumerate(searches):
            ax = axes[row * len(searches) + column]
            for series in experiment.series:
                hash_name = series.params["hash"]
                if series.params["table"] != table or series.params["search"] != search or not series.points:
                    continue
                xs = [p.x for p in series.points]
                probes = [p.counts["probes"] for p in series.points]
                ax.plot(xs, probes, marker="o", markersize=3, color=colors[hash_name], label=hash_name)
                if experiment.stopped_short(series):
                    ax.plot(xs[-1], probes[-1], marker="x", markersize=9, color=colors[hash_name])
            ax.set_ylabel("slots examined" if table == "open addressing" else "keys compared")
            ax.set_title(f"{table}: {search} search", fontsize=10)
            panels.append((ax, table, search))
    return fig, panels


def _legend_beside(fig: Figure) -> Figure:
    handles, labels = fig.axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="outside right center", fontsize=8)
    return fig


def hashing_probes(experiment: Experiment) -> Figure:
    """Mean probes against the load factor for each table and kind of search, with the textbook curve."""
    slots = int(experiment.params["slots"])
    fig, panels = _probe_panels(experiment, (5.0, 3.6))
    for ax, table, search in panels:
        alphas = np.linspace(0.01, 0.95, 100)
        curve = np.array([mean_probes(table, search, a, slots) for a in alphas])
        ax.plot(alphas, curve, label="textbook expectation", **THEORY_STYLE)
        ax.set_xlabel("load factor α (keys / slots)")
        spread_axis(ax)
        ax.grid(True, alpha=0.3)
    return _legend_beside(fig)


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


def _cost_terms(cost: dict[str, Any]) -> str:
    """'a = 310 ns, b = 12 ns/probe', naming a term dropped where the fit would have put it below zero."""
    terms = {"a": f"a = {cost['a'] * 1e9:,.0f} ns", "b": f"b = {cost['b'] * 1e9:,.0f} ns/probe"}
    dropped = cost.get("dropped")
    if dropped:
        terms[dropped] = f"{dropped} dropped (fitted below 0)"
    return ", ".join(terms.values())


DROPPED_TERM = "0 (dropped: fitted below zero)"


def _per_probe(cost: dict[str, Any] | None) -> tuple[str, str]:
    """b and a of the cost line in ns; a b whose interval reaches below zero is too small to measure, and a term
    the fit would have put below zero was dropped."""
    if not cost:
        return "", ""
    dropped = cost.get("dropped")
    b = "below noise" if cost["b"] - (cost.get("b_ci") or 0.0) <= 0 else f"{cost['b'] * 1e9:,.0f}"
    a = f"{cost['a'] * 1e9:,.0f}"
    return DROPPED_TERM if dropped == "b" else b, DROPPED_TERM if dropped == "a" else a


def hashing_table(experiment: Experiment) -> Table:
    """Per table and hash: the cost of one probe, and the measured probes against the textbook."""
    analysis = experiment.analysis
    load = analysis.get("reference_load", 0.0)
    # A run may measure one kind of search alone: the other is not measured, rather than cut.
    measured = [search for search in SEARCHES if any(s.params["search"] == search for s in experiment.series)]
    rows = []
    for label, entry in analysis.get("tables", {}).items():
        cells = [
            f"{entry[search]['measured']:.2f} / {entry[search]['textbook']:.2f}" if search in entry
            else "cut before" if search in measured else "not measured"
            for search in SEARCHES
        ]  # fmt: skip
        rows.append([label, *_per_probe(entry.get("cost")), *cells, f"{entry['worst_ratio']:.2f}×"])
    return Table(
        "Hash tables: cost per probe (fitted time = a + b·probes) and mean probes measured / textbook",
        ["table · hash", "b (ns/probe)", "a (ns)", f"hit probes at α = {load:.2f}", f"miss probes at α = {load:.2f}",
         "furthest from textbook, α ≤ 0.7"],
        rows,
        [
            "b is the time one more probe adds: in open addressing one more slot examined, which is one more call "
            "of the Python hash function; in chaining one more key compared in memory, which the one hash call of "
            "each search dwarfs ('below noise' where its 95% interval reaches zero). a is the rest of a search. "
            "Neither is ever below zero: a term the fit would put there is dropped, and the line refitted without it.",
            "Probes measured / textbook: the mean over the searches against the expectation for a uniform hash; "
            "the last column is the largest factor between them at any load up to 0.7. A poor hash (the low "
            f"{experiment.params.get('poor_hash_bits', 8)} bits) strays from the textbook by design.",
            *experiment.notes,
            *(f"{s.title}: {s.cut}" for s in experiment.series if s.cut and s.params["search"] in measured[:1]),
        ],
    )  # fmt: skip


def _log2(values: NDArray[np.float64]) -> NDArray[np.float64]:
    """log₂ of values the axis may hold before any point is drawn, 0 among them."""
    return np.log2(np.maximum(values, np.finfo(np.float64).tiny))


def growth_probes(experiment: Experiment) -> Figure:
    """Mean probes against n for each table and kind of search, beside the textbook's at the same load factor.

    Log axes on both: a flat series is a level line, one that grows as n climbs at the slope of the diagonal.
    """
    load = float(experiment.params["load"])
    sizes = sorted({p.x for s in experiment.series for p in s.points})
    fig, panels = _probe_panels(experiment, (5.0, 3.6))
    for ax, table, search in panels:
        textbook = [mean_probes(table, search, load, round(n / load)) for n in sizes]
        ax.plot(sizes, textbook, label=f"textbook expectation at α = {number(load)}", **THEORY_STYLE)
        what = "slots examined" if table == "open addressing" else "keys compared"
        _loglog(ax, "n", what=what)
        # A log axis of base 2 whose ticks are the sizes measured, each a doubling of the last.
        ax.set_xscale("function", functions=(_log2, np.exp2))
        ax.set_xticks(sizes, [number(n) for n in sizes])
        ax.set_ylabel(what)  # the count itself, without the unit _loglog gives a time
        ax.set_xlabel("n (keys stored, log scale)")
    return _legend_beside(fig)


def growth_table(experiment: Experiment) -> Table:
    """Per table, hash and search: how its probes go over n, and their values at the smallest and largest n."""
    sizes = sorted({p.x for s in experiment.series for p in s.points})
    rows = []
    for series in experiment.series:
        if not series.points:
            continue
        first, last = series.points[0], series.points[-1]
        largest = number(last.x) + (CUT_MARK if experiment.stopped_short(series) else "")
        went = probes_over_n(series) or f"too few to judge ({counted(len(series.points), 'size')})"
        rows.append([series.label, series.params["search"], went, number(first.counts["probes"]),
                     number(last.counts["probes"]), largest])  # fmt: skip
    cuts = [f"{s.title}: {s.cut}" for s in experiment.series if experiment.stopped_short(s)]
    return Table(
        experiment.title,
        ["table · hash", "search", "probes per search over n", f"probes at n = {number(sizes[0]) if sizes else ''}",
         "probes at its largest n", "largest n"],
        rows,
        [
            f"How the mean probes per search grow with n, the keys stored, while the load factor stays at "
            f"{number(float(experiment.params['load']))}: judged on the probe counts, which do not vary with the "
            "machine. A uniform hash keeps them flat; a hash with few distinct values "
            f"(the low {experiment.params.get('poor_hash_bits', 8)} bits) piles its keys together, and they grow.",
            *([f"{CUT_MARK.strip()} marks a series cut at the time budget before the largest n:", *cuts] if cuts else []),
            *experiment.notes,
        ],
    )  # fmt: skip


VIEWS = FamilyViews(
    (
        KindViews("hashing", (("-probes", hashing_probes), ("-cost", hashing_cost)), lambda e: [hashing_table(e)]),
        KindViews("hashing-growth", (("", growth_probes),), lambda e: [growth_table(e)]),
    ),
    judged_counts_text="the probes per search of the hash tables over n",
)
