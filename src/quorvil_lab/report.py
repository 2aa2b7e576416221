"""The report folder: results.json, one PNG per plot, summary tables and a self-contained index.html."""

from __future__ import annotations

import html
import math
import statistics
from dataclasses import dataclass, field
from pathlib import Path

from quorvil_lab import theory
from quorvil_lab.fitting import Fit, FitError, fit_line, fit_series
from quorvil_lab.plots import figures, save_figure
from quorvil_lab.results import Experiment, Results

CUT_MARK = " ✂"


@dataclass
class Table:
    """A summary table, rendered both in the terminal and in index.html."""

    title: str
    headers: list[str]
    rows: list[list[str]]
    notes: list[str] = field(default_factory=list)


def growth_table(experiment: Experiment) -> Table:
    """One row per series: the fitted model and the slope of log time against log size."""
    rows = []
    for series in experiment.series:
        if not series.points:
            continue
        try:
            fit: Fit | None = fit_series(series)
            refusal = ""
        except FitError as error:
            fit, refusal = None, str(error).split(":")[0]
        largest = f"{series.points[-1].x:g}"
        rows.append(
            [
                series.title,
                fit.model_name if fit else refusal,
                f"{fit.slope:.2f} ± {fit.slope_ci:.2f}" if fit else "",
                str(len(series.points)),
                largest + (CUT_MARK if series.cut else ""),
            ]
        )
    cuts = [f"{s.title}: {s.cut}" for s in experiment.series if s.cut]
    notes = ([f"{CUT_MARK.strip()} marks a series cut at the time budget:", *cuts] if cuts else []) + experiment.notes
    x_names = "/".join(dict.fromkeys(s.x_name for s in experiment.series))
    return Table(experiment.title, ["series", "model", "slope (95% CI)", "points", f"largest {x_names}"], rows, notes)


def _nearest(points: list[tuple[float, float]], load: float) -> tuple[float, float] | None:
    near = [p for p in points if abs(p[0] - load) <= 0.026]
    return min(near, key=lambda p: abs(p[0] - load)) if near else None


def hashing_table(experiment: Experiment) -> Table:
    """Per table and hash: the cost of one probe, and the measured probes against the textbook."""
    slots = int(experiment.params["slots"])
    rows = []
    for label in dict.fromkeys(s.label for s in experiment.series):
        table = label.split(" · ")[0]
        row = [label]
        probes: list[float] = []
        nanoseconds: list[float] = []
        worst = 0.0
        cells = []
        for search in ("successful", "unsuccessful"):
            series = experiment.find(label, search)
            points = series.points if series else []
            probes += [p.counts["probes"] for p in points]
            nanoseconds += [p.median for p in points]
            measured = [(p.x, p.counts["probes"]) for p in points]
            for load, value in measured:
                if load <= 0.7 + 1e-9:
                    expected = theory.mean_probes(table, search, load, slots)
                    worst = max(worst, abs(value / expected - 1))
            near = _nearest(measured, 0.7)
            cells.append(
                f"{near[1]:.2f} / {theory.mean_probes(table, search, near[0], slots):.2f}" if near else "not reached"
            )
        try:
            line = fit_line(probes, nanoseconds)
            row += [f"{line.slope:.0f}", f"{line.intercept:.0f}"]
        except FitError:
            row += ["", ""]
        rows.append(row + cells + [f"{100 * worst:.1f}%"])
    return Table(
        "Hash tables: cost per probe (fitted time = a + b·probes) and mean probes measured / expected",
        ["table · hash", "b (ns/probe)", "a (ns)", "hit probes at α≈0.7", "miss probes at α≈0.7", "worst gap α≤0.7"],
        rows,
        [*experiment.notes, *(f"{s.title}: {s.cut}" for s in experiment.series if s.cut and s.group == "successful")],
    )


def steps_table(experiment: Experiment) -> Table:
    """Kruskal's count over E·log₂E, and whether Prim's count was exactly 2E on every graph."""
    rows = []
    for series in experiment.series:
        if series.label not in ("Kruskal", "Prim") or not series.points:
            continue
        if series.label == "Prim":
            exact = all(p.counts["steps"] == theory.prim_count(round(p.x)) for p in series.points)
            rows.append([series.title, "exactly 2E on every graph" if exact else "differs from 2E"])
        else:
            ratios = [p.counts["steps"] / (p.x * math.log2(p.x)) for p in series.points]
            floor = [p.counts["steps"] / theory.kruskal_floor(round(p.x)) for p in series.points]
            rows.append(
                [
                    series.title,
                    f"{statistics.median(ratios):.2f}·E·log₂E, {min(floor):.2f}× to {max(floor):.2f}× the floor",
                ]
            )
    return Table("Steps counted", ["algorithm, graph", "count"], rows)


def quality_table(experiment: Experiment) -> Table:
    rows = []
    for series in experiment.series:
        greedy = [p.counts["greedy"] / p.counts["optimum"] for p in series.points]
        improved = [p.counts["improved"] / p.counts["optimum"] for p in series.points]
        if greedy:
            rows.append(
                [
                    series.group,
                    str(len(greedy)),
                    f"{statistics.median(greedy):.3f}",
                    f"{min(greedy):.3f}",
                    f"{min(improved):.3f}",
                ]
            )
    return Table(
        experiment.title,
        ["class", "instances", "greedy median", "greedy worst", "improved worst (≥ 0.5)"],
        rows,
        experiment.notes,
    )


def busy_warning(results: Results) -> str | None:
    """A warning when other processes wanted more cores than the machine has during the run."""
    cores = results.environment.get("cores") or 1
    loads = [results.environment.get(key) for key in ("load_average", "load_average_end")]
    worst = max((float(load[0]) for load in loads if isinstance(load, list) and load), default=0.0)
    if worst <= cores:
        return None
    return (
        f"The machine was busy: load average up to {worst:.1f} on {cores} cores. Runs longer than a time slice "
        "waited for a core, so their wall-clock times (the algorithms' own clocks) are inflated and slopes "
        "steepened; repeat the run on a quieter machine before trusting a model above n log n."
    )


def tables(experiment: Experiment) -> list[Table]:
    """The summary tables of an experiment."""
    if experiment.kind == "hashing":
        return [hashing_table(experiment)]
    if experiment.kind == "knapsack-quality":
        return [quality_table(experiment)]
    if experiment.kind == "graph":
        return [growth_table(experiment), steps_table(experiment)]
    return [growth_table(experiment)]


@dataclass
class Report:
    """What write_report wrote."""

    folder: Path
    results: Path
    index: Path
    plots: list[Path]
    tables: list[Table]


def write_report(results: Results, folder: Path, save_results: bool = True) -> Report:
    """Writes results.json (unless redrawing from it), every plot and index.html into `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    results_path = folder / "results.json"
    if save_results:
        results.save(results_path)
    plots: list[Path] = []
    sections = []
    every_table: list[Table] = []
    for experiment in results.experiments:
        images = []
        for name, fig in figures(experiment):
            path = folder / name
            save_figure(fig, path)
            plots.append(path)
            images.append(name)
        experiment_tables = tables(experiment)
        every_table += experiment_tables
        sections.append(_section(experiment, experiment_tables, images))
    index = folder / "index.html"
    index.write_text(_page(results, sections), encoding="utf-8")
    return Report(folder, results_path, index, plots, every_table)


def _table_html(table: Table, heading: bool = True) -> str:
    head = "".join(f"<th>{html.escape(h)}</th>" for h in table.headers)
    body = "".join("<tr>" + "".join(f"<td>{html.escape(c)}</td>" for c in row) + "</tr>" for row in table.rows)
    notes = "".join(f"<li>{html.escape(n)}</li>" for n in table.notes)
    return (
        (f"<h3>{html.escape(table.title)}</h3>" if heading else "")
        + f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>"
        + (f"<ul class='notes'>{notes}</ul>" if notes else "")
    )


def _section(experiment: Experiment, experiment_tables: list[Table], images: list[str]) -> str:
    pictures = "".join(
        f"<figure><img src='{html.escape(name)}' alt='{html.escape(name)}'><figcaption>{html.escape(name)}</figcaption></figure>"
        for name in images
    )
    return (
        f"<section id='{html.escape(experiment.id)}'><h2>{html.escape(experiment.title)}</h2>"
        + "".join(_table_html(t, heading=t.title != experiment.title) for t in experiment_tables)
        + pictures
        + "</section>"
    )


_STYLE = """
body { font-family: system-ui, sans-serif; margin: 2em auto; max-width: 1200px; padding: 0 1em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }
th { background: #f0f0f0; }
img { max-width: 100%; border: 1px solid #eee; }
figcaption, .notes { color: #555; font-size: 0.85em; }
.warning { color: #8a4b00; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
"""


def _page(results: Results, sections: list[str]) -> str:
    env = results.environment
    facts = {
        "preset": results.preset,
        "seed": str(results.seed),
        "repeats": str(results.repeats),
        "budget per point": f"{results.budget_seconds:g} s",
        "created": results.created,
        "quorvil": str(env.get("quorvil")),
        "Python": str(env.get("python")),
        "CPU": f"{env.get('cpu')}, {env.get('cores')} cores, load average {env.get('load_average')}",
        "packages": ", ".join(f"{k} {v}" for k, v in dict(env.get("packages", {})).items() if v) or "none",
    }
    warning = busy_warning(results)
    facts_html = "".join(f"<dt>{html.escape(k)}</dt><dd>{html.escape(v)}</dd>" for k, v in facts.items())
    toc = "".join(f"<li><a href='#{html.escape(e.id)}'>{html.escape(e.title)}</a></li>" for e in results.experiments)
    return (
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>quorvil lab report</title>"
        f"<style>{_STYLE}</style></head><body><h1>quorvil lab report</h1><dl>{facts_html}</dl>"
        + (f"<p class='warning'><strong>{html.escape(warning)}</strong></p>" if warning else "")
        + "<p>Each point is the median of the repeats, its band the quartiles; dashed lines are fitted models "
        "or theory; ✂ and × mark a series that stopped growing at the time budget. "
        "Rows give the best model and the slope of log time against log size with its 95% interval.</p>"
        f"<ul>{toc}</ul>{''.join(sections)}</body></html>\n"
    )
