"""What a student reads, drawn from a tiny run of every family and from a small bench of each: every figure with
three labelled ticks or more on each axis, every line inside its axes, every legend of a kind of figure in one
place; every table in an 80-column terminal without a cut name."""

import dataclasses
import io
import re

import pytest
from hypothesis import given
from hypothesis import strategies as st

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from matplotlib.ticker import FixedLocator  # noqa: E402
from rich.console import Console  # noqa: E402

from quorvil_lab import bench, cli, presets, terminal  # noqa: E402
from quorvil_lab.plots import figures, png_bytes  # noqa: E402
from quorvil_lab.report import bench_table  # noqa: E402
from quorvil_lab.runner import FAMILIES, run  # noqa: E402

TINY = presets.Preset(
    name="tiny",
    description="for tests",
    repeats=2,
    budget_seconds=0.05,
    sizes={
        "sorting": {"sort_sizes": (64, 128, 256)},
        "hashing": {"hash_slots": 1024, "hash_loads": (0.1, 0.3, 0.5, 0.7), "hash_searches": 50},
        "graph": {"graph_edges": (40, 80, 160)},
        "knapsack": {"knapsack_items": (8, 16, 32), "knapsack_range": 20, "greedy_items": (50, 100, 200),
                     "quality_instances": 3},
    },
)  # fmt: skip
WIDTH = 80


@pytest.fixture(scope="module")
def tiny_run():
    return run(list(FAMILIES), TINY, seed=3)


@pytest.fixture(scope="module")
def benched():
    """Each family's bench at the small sizes its check runs."""
    plan = bench.plan(quick=True, seed=5)
    return [bench.experiment(name, family.bench.section(plan, family.bench.small), plan)
            for name, family in FAMILIES.items() if family.bench is not None]  # fmt: skip


@pytest.fixture(scope="module")
def drawn(tiny_run, benched):
    """Every figure, drawn as the report draws it, by its kind: the experiment's kind and the file's suffix."""
    found = []
    for experiment in [*tiny_run.experiments, *benched]:
        for name, fig in figures(experiment):
            png_bytes(fig)
            found.append(((experiment.kind, name.removeprefix(experiment.id)), name, fig))
    assert {kind for kind, _, _ in found} >= {("bench", ".png"), ("sorting", ".png"), ("hashing", "-probes.png")}
    return found


def _inside(value, low, high):
    return low - 1e-9 * abs(low) <= value <= high + 1e-9 * abs(high)


def test_every_axis_has_three_labelled_ticks_or_all_it_names_and_no_label_overlaps_another(drawn):
    """Ticks the axis places: three labelled ones at least within its limits. Ticks named by hand (categories, the
    sizes measured): every one inside the limits and labelled."""
    for _, name, fig in drawn:
        renderer = fig.canvas.get_renderer()
        for ax in fig.axes:
            if not ax.axison:
                continue
            for axis in (ax.xaxis, ax.yaxis):
                low, high = sorted(axis.get_view_interval())
                ticks = list(zip(axis.get_majorticklocs(), axis.get_majorticklabels()))
                labelled = [
                    (loc, label) for loc, label in ticks if label.get_text().strip() and _inside(loc, low, high)
                ]
                where = (name, ax.get_title(), axis.axis_name, [label.get_text() for _, label in ticks])
                if isinstance(axis.get_major_locator(), FixedLocator):
                    assert len(labelled) == len(ticks), where
                else:
                    assert len(labelled) >= 3, where
                boxes = sorted((label.get_window_extent(renderer) for _, label in labelled), key=lambda box: box.x0)
                along = [(box.x0, box.x1) if axis is ax.xaxis else (box.y0, box.y1) for box in boxes]
                along.sort()
                assert all(end <= start + 0.5 for (_, end), (start, _) in zip(along, along[1:])), where


def test_every_line_lies_within_its_axes(drawn):
    for _, name, fig in drawn:
        for ax in fig.axes:
            limits = (sorted(ax.get_xlim()), sorted(ax.get_ylim()))
            logs = (ax.get_xscale() == "log", ax.get_yscale() == "log")
            for line in ax.get_lines():
                in_data = line.get_transform().contains_branch_seperately(ax.transData)
                for index in (0, 1):
                    values = [row[index] for row in line.get_xydata()] if in_data[index] else []
                    shown = [v for v in values if v == v and abs(v) != float("inf") and (v > 0 or not logs[index])]
                    outside = [v for v in shown if not _inside(v, *limits[index])]
                    assert not outside, (name, ax.get_title(), line.get_label(), "xy"[index], outside, limits[index])


def _placement(ax, legend, renderer):
    box, axes = legend.get_window_extent(renderer), ax.get_window_extent(renderer)
    if box.x0 >= axes.x1 - 1:
        return "beside"
    return "inside" if axes.contains(box.x0, box.y0) and axes.contains(box.x1, box.y1) else "across the axes"


def test_the_legends_of_a_kind_of_figure_sit_in_one_place_beside_their_axes(drawn):
    places = {}
    for kind, _, fig in drawn:
        renderer = fig.canvas.get_renderer()
        for ax in fig.axes:
            if ax.get_legend() is not None:
                places.setdefault(kind, set()).add(_placement(ax, ax.get_legend(), renderer))
    assert places and all(found == {"beside"} for found in places.values()), places


def test_a_fraction_axis_spans_the_fractions_found(drawn):
    """The greedy's value over the optimum lies near 1: its axis spans the boxes, not 0 to 1."""
    [fig] = [fig for (kind, _), _, fig in drawn if kind == "knapsack-quality"]
    [ax] = [ax for ax in fig.axes if ax.axison]
    low, high = ax.get_ylim()
    fractions = [value for line in ax.get_lines() for value in line.get_ydata()]
    span = max(fractions) - min(fractions)
    assert low <= min(fractions) and max(fractions) <= high and high - low <= max(1.25 * span, 0.2)


def _printed(monkeypatch, argv):
    shown = io.StringIO()
    console = Console(file=shown, width=WIDTH, force_terminal=True, color_system=None)
    monkeypatch.setattr(cli, "_console", lambda: console)
    assert cli.main([str(arg) for arg in argv]) == 0
    return shown.getvalue()


def _fits_with_names_whole(printed, names):
    """Every line of the tables within WIDTH (a path, printed whole, is left to the terminal), nothing cut short,
    and every word of every name whole, wherever it wraps."""
    assert max(len(line) for line in printed.splitlines() if not re.search(r"(^|\s)/\w+/", line)) <= WIDTH
    assert "…" not in printed
    for name in names:
        for word in name.split():
            assert re.search(rf"(?<![\w.]){re.escape(word)}(?!\w)", printed), (name, word)


def test_tables_fit_80_columns_and_cut_no_name(tiny_run, tmp_path, monkeypatch):
    path = tmp_path / "results.json"
    tiny_run.save(path)
    printed = _printed(monkeypatch, ["report", path, "--out", tmp_path / "report"])
    _fits_with_names_whole(
        printed, [name for e in tiny_run.experiments for s in e.series for name in (s.label, s.group)]
    )


def test_bench_rows_fit_80_columns_and_cut_no_work_or_peer(benched, tmp_path, monkeypatch):
    for family in FAMILIES.values():
        if family.bench is not None:
            monkeypatch.setitem(family.__dict__, "bench", dataclasses.replace(family.bench, sizes=family.bench.small))
    printed = _printed(monkeypatch, ["bench", "--quick", "--seed", 5, "--out", tmp_path])
    tables = [bench_table(experiment) for experiment in benched]
    named = [
        line[table.headers.index(header)] for table in tables for line in table.rows for header in ("work", "peer")
    ]
    _fits_with_names_whole(printed, named)


WORDS = st.text("abcdefghij", min_size=1, max_size=18)
CELLS = st.lists(WORDS, min_size=0, max_size=6).map(" ".join)


@given(st.integers(1, 9).flatmap(lambda columns: st.tuples(
    st.lists(WORDS, min_size=columns, max_size=columns),
    st.lists(st.lists(CELLS, min_size=columns, max_size=columns), min_size=1, max_size=4),
)))  # fmt: skip
def test_any_table_fits_80_columns_with_every_word_whole(table):
    """Side by side where the longest words fit, row by row where they do not: never wider than the terminal,
    never a word of a cell cut."""
    headers, rows = table
    shown = io.StringIO()
    console = Console(file=shown, width=WIDTH, color_system=None)
    console.print(terminal.table(console, "title", headers, rows))
    printed = shown.getvalue()
    assert max(len(line) for line in printed.splitlines()) <= WIDTH and "…" not in printed
    for word in {word for row in rows for cell in row for word in cell.split()}:
        assert re.search(rf"(?<![a-j]){word}(?![a-j])", printed), word
