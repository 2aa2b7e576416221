"""The report folder: results.json, one PNG per plot, summary tables and a self-contained index.html."""

from __future__ import annotations

import html
import os
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Any

from quorvil_lab import checks
from quorvil_lab.analysis import busy_warning, complete, space_detail, space_words
from quorvil_lab.crossovers import crossing
from quorvil_lab.files import ReportFiles, only_writer
from quorvil_lab.measure import duration
from quorvil_lab.plots import bench_point, figures, peer_ratios, png_data_uri, save_figure
from quorvil_lab.results import (
    BENCH,
    CROSSOVERS,
    SECONDS,
    Experiment,
    Finding,
    Point,
    Results,
    Series,
    by_family,
    headlines,
)
from quorvil_lab.text import counted, number
from quorvil_lab.views import kind_views

CUT_MARK = " ✂"
GROWTH_NOTE = (
    "Growth is the verdict on each series: the class (constant, log n, n, n log n, n², n³) that describes its "
    'operation counts, or its CPU times where none are counted (the "judged on" column), slower terms allowed '
    "beneath it, or several when this range of sizes cannot separate them; where its slope changes within the "
    "range beyond its noise, both regimes and the size where they meet, with that size's 95% interval. "
    "The slope is that of log time against log size, with its 95% interval."
)


@dataclass
class Table:
    """A summary table, rendered both in the terminal and in index.html."""

    title: str
    headers: list[str]
    rows: list[list[str]]
    notes: list[str] = field(default_factory=list)


def judged_counts_note(experiment: Experiment) -> str:
    """What every growth table judged on a count says of it: the counts its family judges on."""
    family = experiment.family_record
    counts = (
        family.views.judged_counts_text
        if family and family.views.judged_counts_text
        else "the counts the family records"
    )
    return (
        "Growth is judged on an operation count where the lab has one, which does not vary with how fast the machine "
        f"ran: {counts}. Elsewhere it is judged on each run's CPU time over that of a fixed reference work run just "
        "before it. The slope is always that of the time."
    )


def growth_table(experiment: Experiment) -> Table:
    """One row per series: its verdict, the slope of log time against log size and the largest size measured,
    in a column of its own for each kind of size (n·W and n of the knapsack are different quantities)."""
    x_names = list(dict.fromkeys(s.x_name for s in experiment.series))
    rows = []
    for series in experiment.series:
        if not series.points:
            continue
        verdict = series.verdict
        largest = number(series.points[-1].x) + (CUT_MARK if experiment.stopped_short(series) else "")
        rows.append(
            [
                series.title,
                verdict.growth(series.x_name)
                if verdict
                else f"too short to fit: {counted(len(series.points), 'point')}",
                verdict.basis if verdict else "",
                f"{verdict.slope:.2f} ± {verdict.slope_ci:.2f}" if verdict else "",
                number(len(series.points)),
                *(largest if series.x_name == x_name else "" for x_name in x_names),
            ]
        )
    cuts = [f"{s.title}: {s.cut}" for s in experiment.series if experiment.stopped_short(s)]
    notes = ([f"{CUT_MARK.strip()} marks a series cut at the time budget before the largest size:", *cuts]
             if cuts else []) + experiment.notes  # fmt: skip
    if any(s.verdict and s.verdict.basis != "time" for s in experiment.series):
        notes = [judged_counts_note(experiment), *notes]
    headers = ["series", "growth", "judged on", "slope of time (95% CI)", "points", *(f"largest {x}" for x in x_names)]
    return Table(experiment.title, headers, rows, notes)


MEMORY_HEADERS = ["series", "memory", "per unit of size", "slope of peak bytes (95% CI)", "peak at the largest size"]
NO_MEMORY = "The memory of a call was not measured: these results were saved before the lab measured it."


def unmeasured_memory(experiment: Experiment) -> bool:
    """Whether the experiment timed series but measured the memory of none: it was saved before the lab did."""
    timed = [s for s in experiment.series if s.unit == SECONDS and s.points]
    return bool(timed) and all(s.space is None for s in timed)


def space_table(experiment: Experiment) -> Table | None:
    """One row per timed series: how the memory of its calls grows, what it costs per unit of size, and its peak
    at the largest size measured; each way of measuring it in the notes. None where no series has its memory
    measured (a ratio of quality, or results saved before the lab measured memory)."""
    timed = [s for s in experiment.series if s.unit == SECONDS and s.points]
    if all(s.space is None for s in timed):
        return None
    title = f"{experiment.title.split(':')[0]}: memory a call adds"
    rows = [_space_row(series) for series in timed]
    notes = [f"{label}: {how}" for label, how in dict.fromkeys((s.label, s.space.note) for s in timed if s.space)]
    return Table(title, MEMORY_HEADERS, rows, notes)


def _space_row(series: Series) -> list[str]:
    words = space_words(series)
    space = series.space
    measured = space.measured if space else []
    detail = space_detail(words, [series]).removeprefix(", ").removeprefix(": ") if measured else ""
    verdict = space.verdict if space else None
    largest = max(measured, key=lambda p: p.x) if measured else None
    return [
        series.title,
        words,
        detail,
        f"{verdict.slope:.2f} ± {verdict.slope_ci:.2f}" if verdict else "",
        f"{counted(largest.peak_bytes or 0, 'byte')} at {series.x_name} = {number(largest.x)}" if largest else "",
    ]


BENCH_HEADERS = ("work", "quorvil", "peak / bound", "peer", "peer time", "ratio", "same result")
BENCH_NUMERIC = {"quorvil", "peak / bound", "peer time", "ratio"}
"""The columns of numbers, which a terminal shows right-aligned."""


def bench_table(experiment: Experiment) -> Table:
    """One row per piece of work: quorvil's time and peak memory beside its bound, then a line per peer with its
    time, the ratio quorvil / peer and whether it gave quorvil's answer (or why it was not run). Columns that no
    row fills are left out."""
    lines = []
    ratios = {(r.work, r.peer): r.ratio for r in peer_ratios(experiment)}
    for row in experiment.analysis.get("rows", []):
        own = bench_point(experiment, row["own"]["label"], row["work"])
        cells = [row["work"], _median_time(own), _peak_and_bound(own, row["bound_bytes"])]
        for index, peer in enumerate(row["peers"] or [{"label": "", "same": None, "note": ""}]):
            point = bench_point(experiment, peer["label"], row["work"])
            ratio = f"{ratios[row['work'], peer['label']]:.2f}x" if (row["work"], peer["label"]) in ratios else ""
            same = peer["note"] if point is None else "yes" if peer["same"] else "NO"
            lines.append(
                [*(cells if index == 0 else [""] * len(cells)), peer["label"], _median_time(point), ratio, same]
            )
    used = [column for column in range(len(BENCH_HEADERS)) if any(line[column] for line in lines)]
    rows = [[line[column] for column in used] for line in lines]
    return Table(experiment.title, [BENCH_HEADERS[column] for column in used], rows, experiment.notes)


def _median_time(point: Point | None) -> str:
    return "" if point is None else duration(point.median)


def _peak_and_bound(point: Point | None, bound: int | None) -> str:
    if point is None or "peak_bytes" not in point.counts:
        return ""
    return f"{point.counts['peak_bytes'] / 1e6:.3g}{'' if bound is None else f' / {bound / 1e6:.3g}'} MB"


NO_CROSSOVERS = (
    "This results file was saved before the lab stored where contenders cross: run the experiment again to see them."
)
CROSSING_NOTE = (
    "Costs are those the verdicts judge: CPU time over the reference work's, or the operation count both series are "
    "judged on (exact). Between the two measured sizes where the leader changes, both are taken as straight lines in "
    "log-log; the interval is the 2.5 to 97.5 percentiles of the crossing over resamples of each point's repeats, "
    "each shifted by the noise that moves a whole point between runs (read from how far the log ratio lies off the "
    "line through its neighbours), and reaches at least every size where the medians change leader."
)


def crossover_table(experiment: Experiment, crossovers: list[dict[str, Any]]) -> Table:
    """Every pair of series measured on the same inputs: where they cross, with its 95% interval, or who leads."""
    rows = [[c["group"], " · ".join(c["between"]), c["on"], crossing(c), c["statement"]] for c in crossovers]
    headers = ["group", "pair", "compared on", "crossing (95% interval)", "statement"]
    return Table(f"Where they cross: {experiment.title}", headers, rows, [CROSSING_NOTE])


def tables(experiment: Experiment) -> list[Table]:
    """The summary tables of an experiment."""
    if experiment.kind == BENCH.kind:
        return [bench_table(experiment)]
    drawn = kind_views(experiment).tables
    found = [growth_table(experiment)] if drawn is None else drawn(experiment)
    memory = space_table(experiment)
    if memory is not None:
        found.append(memory)
    elif unmeasured_memory(experiment) and found:
        found[-1] = replace(found[-1], notes=[*found[-1].notes, NO_MEMORY])
    return found


@dataclass
class Report:
    """What write_report wrote."""

    folder: Path
    results: Path
    index: Path
    plots: list[Path]
    tables: list[Table]


def write_report(
    results: Results, folder: str | os.PathLike[str], save_results: bool = True, draw: bool = True
) -> Report:
    """Writes results.json (unless redrawing from it), then replaces the report's pages and plots in `folder`:
    every plot and index.html, or, where `draw` is false (an interrupted run must stop at once), a page that
    says how the run stopped and shows no plot. Raises InputError for a folder that is a file or cannot be
    written, and FolderError where a file cannot be written or another command writes into the folder."""
    checks.of_type(results, Results, "write_report's results")
    folder = checks.writable_folder(folder, "report folder")
    with only_writer(folder):
        return _write_report(results, folder, save_results, draw)


def _write_report(results: Results, folder: Path, save_results: bool, draw: bool) -> Report:
    results_path = folder / "results.json"
    if save_results:
        # Saved as they are: the analysis an interrupted run skipped is left to the report that redraws it.
        results.save(results_path)
    views = ReportFiles(folder)
    if not draw:
        return Report(folder, results_path, views.write("index.html", _page(results, [])), [], [])
    complete(results)
    plots: list[Path] = []
    sections = []
    every_table: list[Table] = []
    links = _animations(views, results)
    for experiment in results.experiments:
        link = links.pop(experiment.family, "")
        images = []
        for name, fig in figures(experiment):
            path = views.path(name)
            save_figure(fig, path)
            plots.append(path)
            images.append((path.name, path.name))
        experiment_tables = tables(experiment)
        every_table += experiment_tables
        sections.append(section_html(experiment, experiment_tables, images, link))
    index = views.write("index.html", _page(results, sections))
    return Report(folder, results_path, index, plots, every_table)


def table_html(table: Table, heading: bool = True) -> str:
    head = "".join(f"<th>{html.escape(h)}</th>" for h in table.headers)
    body = "".join("<tr>" + "".join(f"<td>{html.escape(c)}</td>" for c in row) + "</tr>" for row in table.rows)
    notes = "".join(f"<li>{html.escape(n)}</li>" for n in table.notes)
    return (
        (f"<h3>{html.escape(table.title)}</h3>" if heading else "")
        + f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>"
        + (f"<ul class='notes'>{notes}</ul>" if notes else "")
    )


def _animations(views: ReportFiles, results: Results) -> dict[str, str]:
    """Links to a small animation of each family's most telling case and to its most telling race, played from
    the engine's own steps; none where the lab's trace module was not built."""
    try:
        from quorvil_lab.animate import showcase_texts, write_showcase
    except ImportError:
        return {}
    families = {e.family: e.family_record for e in results.experiments if e.family_record}
    written = write_showcase(views.folder, families)
    for names in written.values():
        for name in names.values():
            views.path(name)
    return {
        family: "".join(
            f"<p class='animation'><a href='{html.escape(name)}'>{html.escape(showcase_texts(families[family])[what])}</a></p>"
            for what, name in names.items()
        )
        for family, names in written.items()
    }


def section_html(
    experiment: Experiment, experiment_tables: list[Table], images: list[tuple[str, str]], link: str = ""
) -> str:
    """An experiment's title, a link to its family's animation, its tables and plots; each image is its source
    (a file name or a data: URI) and its name."""
    pictures = "".join(
        f"<figure><img src='{html.escape(source)}' alt='{html.escape(name)}'><figcaption>{html.escape(name)}"
        "</figcaption></figure>"
        for source, name in images
    )
    return (
        f"<section id='{html.escape(experiment.id)}'><h2>{html.escape(experiment.title)}</h2>"
        + link
        + "".join(table_html(t, heading=t.title != experiment.title) for t in experiment_tables)
        + pictures
        + crossovers_html(experiment)
        + "</section>"
    )


def crossovers_html(experiment: Experiment) -> str:
    """The crossover table, folded: it holds every pair of every group, and the findings state the clear ones. A
    file saved before crossovers were stored says so; a bench, whose rows are single sizes, has none."""
    if experiment.kind == BENCH.kind:
        return ""
    crossovers = experiment.analysis.get(CROSSOVERS)
    if crossovers is None:
        return f"<p class='notes'>{html.escape(NO_CROSSOVERS)}</p>"
    if not crossovers:  # no two series measured on the same inputs
        return ""
    crossing_pairs = sum(c["at"] is not None for c in crossovers)
    summary = (
        f"Where they cross: {counted(len(crossovers), 'pair')} of series, {number(crossing_pairs)} crossing in range"
    )
    table = table_html(crossover_table(experiment, crossovers), heading=False)
    return f"<details><summary>{html.escape(summary)}</summary>{table}</details>"


_STYLE = """
body { font-family: system-ui, sans-serif; margin: 2em auto; max-width: 1200px; padding: 0 1em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }
th { background: #f0f0f0; }
img { max-width: 100%; border: 1px solid #eee; }
figcaption, .notes { color: #555; font-size: 0.85em; }
.warning { color: #8a4b00; }
.headlines li { margin: 0.3em 0; font-size: 1.05em; }
.more-findings h3 { margin: 0.8em 0 0.2em; font-size: 1em; }
.more-findings ul { margin-top: 0.2em; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
"""


def _page(results: Results, sections: list[str]) -> str:
    env = results.environment
    facts = {
        "preset": results.preset,
        "seed": str(results.seed),
        "repeats": str(results.repeats),
        "budget per point": f"{results.budget_seconds:g} s",
        **({"asked": asked} if (asked := results.asked.describe()) else {}),
        "created": results.created,
        "quorvil": str(env.get("quorvil")),
        "Python": str(env.get("python")),
        "CPU": f"{env.get('cpu')}, {_cores(env.get('cores'))}, load average {env.get('load_average')}",
        "packages": ", ".join(f"{k} {v}" for k, v in dict(env.get("packages", {})).items() if v) or "none",
    }
    facts_html = "".join(f"<dt>{html.escape(k)}</dt><dd>{html.escape(v)}</dd>" for k, v in facts.items())
    listed = results.experiments if sections else []  # a page without sections (an interrupted run's) links none
    toc = "".join(f"<li><a href='#{html.escape(e.id)}'>{html.escape(e.title)}</a></li>" for e in listed)
    return (
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>quorvil lab report</title>"
        f"<style>{_STYLE}</style></head><body><h1>quorvil lab report</h1>{_stopped_html(results, bool(sections))}"
        + _findings_html(results)
        + f"<dl>{facts_html}</dl>"
        + _busy_html(results)
        + f"<p>{html.escape(_introduction(results))}</p>"
        + _terms(results)
        + f"<ul>{toc}</ul>{''.join(sections)}</body></html>\n"
    )


SITE = "https://quorvil.github.io/quorvil/"
"""Where the documentation is published: every term a page uses links to its explanation there."""
REPORT_TERMS = {
    "findings": "findings",
    "verdicts": "verdicts",
    "two classes": "ambiguity",
    "regimes": "regimes",
    "judged on": "judged-on",
    "slopes": "slopes",
    "dashed lines": "theory",
    "crossovers": "crossovers",
    "✂ and ×": "cuts",
    "a busy machine": "busy-machine",
}
"""The words of a report page, each with its anchor on the site's page on reading a report."""


def terms_html(terms: dict[str, str], page: str = "reading-a-report.html") -> str:
    """A line of links from the words a page uses to where the site explains them."""
    links = " · ".join(
        f"<a href='{html.escape(SITE + page + ('#' + anchor if anchor else ''))}'>{html.escape(words)}</a>"
        for words, anchor in terms.items()
    )
    return f"<p class='terms'>What the words mean: {links}</p>"


GROWTH_INTRODUCTION = (
    "Each point is the median of the repeats, its band the quartiles; dashed lines are the fitted power law or "
    "theory; ✂ and × mark a series that stopped growing at the time budget before the largest size. " + GROWTH_NOTE
)
BENCH_INTRODUCTION = (
    "Each row times quorvil and its peers on the same input at one large size, in turns: the median of the runs "
    "(a call longer than the budget is timed once). The ratio is quorvil's time over the peer's: below 1, quorvil "
    "took less time. Each family's figure shows every ratio on a log axis, 1 marked by the dashed line. "
    '"Same result" says whether the peer gave quorvil\'s answer, or why it was not run.'
)


def _introduction(results: Results) -> str:
    """What the page's marks and columns mean: a bench's rows of ratios, or a run's growth plots."""
    benched = results.experiments and all(e.kind == BENCH.kind for e in results.experiments)
    return BENCH_INTRODUCTION if benched else GROWTH_INTRODUCTION


def _terms(results: Results) -> str:
    benched = results.experiments and all(e.kind == BENCH.kind for e in results.experiments)
    return terms_html({"the benchmark": ""}, "benchmarks.html") if benched else terms_html(REPORT_TERMS)


def _cores(cores: object) -> str:
    """'2 cores'; a machine whose count the run could not read says so."""
    return counted(cores, "core") if isinstance(cores, int) else f"{cores} cores"


def _stopped_html(results: Results, drawn: bool = True) -> str:
    if not results.interrupted:
        return ""
    if not drawn:
        return (
            f"<p class='warning'><strong>This run was {html.escape(results.interrupted)}. What it measured is kept "
            "in results.json: <code>quorvil-lab report results.json</code> analyses it and draws its tables and "
            "plots here.</strong></p>"
        )
    return (
        f"<p class='warning'><strong>This run was {html.escape(results.interrupted)}: its series stop where it "
        "stopped.</strong></p>"
    )


def _findings_html(results: Results) -> str:
    """The headlines, then every other finding under its family's heading."""
    shown = headlines(results.findings)
    if not results.findings:
        return ""
    top = f"<h2>Findings</h2>{_list_html(shown, 'findings headlines')}"
    rest = "".join(
        f"<h3>{html.escape(family_heading(family))}</h3>{_list_html(found, 'findings')}"
        for family, found in by_family(results.findings).items()
    )
    return top + (f"<section class='more-findings'>{rest}</section>" if rest else "")


def _list_html(found: list[Finding], kind: str) -> str:
    return f"<ul class='{kind}'>" + "".join(f"<li>{html.escape(one.text)}</li>" for one in found) + "</ul>"


def family_heading(family: str) -> str:
    """The heading a family's findings sit under in every view."""
    return f"More on {family}"


def _busy_html(results: Results) -> str:
    warning = busy_warning(results)
    return f"<p class='warning'><strong>{html.escape(warning)}</strong></p>" if warning else ""


def experiment_notebook_html(experiment: Experiment, plots: bool = True) -> str:
    """The notebook view of an experiment: its tables and, with `plots`, its plots inline as PNG, without
    scripts."""
    images = [(png_data_uri(fig), name) for name, fig in figures(experiment)] if plots else []
    return f"<div>{section_html(experiment, tables(experiment), images)}</div>"


def notebook_html(results: Results) -> str:
    """The notebook view of a run: how it stopped, its findings, a warning if the machine was busy, then
    every experiment's tables. The plots are left to each experiment's own view: drawing every one takes
    seconds and a megabyte of page."""
    complete(results)
    facts = (
        f"{', '.join(results.families)}: preset {results.preset}, seed {results.seed}, "
        f"{counted(results.repeats, 'repeat')}, "
        f"created {results.created}. Each experiment, shown by itself (results.experiments[i]), adds its plots."
    )
    return (
        f"<div>{_stopped_html(results)}<p>{html.escape(facts)}</p>{_findings_html(results)}{_busy_html(results)}"
        + "".join(experiment_notebook_html(experiment, plots=False) for experiment in results.experiments)
        + "</div>"
    )
