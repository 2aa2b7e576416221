"""The lab in Jupyter: short plain reprs, escaped HTML views, figures shown as images without magic, progress
in a kernel, and the tour notebook under docs/, executed as a student would run it."""

import base64
import os
import re
import sys
from pathlib import Path

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

import quorvil_lab  # noqa: E402
from quorvil_lab import progress  # noqa: E402
from quorvil_lab.measure import Silent  # noqa: E402
from quorvil_lab.plots import figures  # noqa: E402
from quorvil_lab.results import Experiment, Point, Results, Series, Verdict  # noqa: E402
from quorvil_lab.runner import FAMILIES  # noqa: E402

TOUR = Path(__file__).resolve().parents[2] / "docs" / "lab-tour.ipynb"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
MARKUP = "<b>&'\""


def series(label, group, slope, verdict=("x2",), sizes=(256, 512, 1024, 2048)):
    points = [Point(x, [1e-9 * x**slope * (1 + 0.01 * k) for k in range(3)]) for x in sizes]
    return Series(label, group, "n", "s", points=points, verdict=Verdict(verdict, slope, 0.05))


def experiment(label="FIRST", many=12):
    shown = [series(label, "sorted", 2.0)] + [series(f"S{k}", "random", 1.1, ("x", "xlogx")) for k in range(many)]
    return Experiment(
        "sorting-vector_int",
        "sorting",
        "sorting",
        f"Quicksort {label}",
        series=shown,
        family_record=FAMILIES["sorting"],
    )


def results(label="FIRST", experiments=3, findings=10):
    return Results(
        7, "tiny", 3, 0.05, ["sorting"], {"cores": 2, "load_average": [0.1]},
        experiments=[experiment(label) for _ in range(experiments)],
        findings=[f"finding {k} about {label}" for k in range(findings)],
    )  # fmt: skip


@pytest.mark.parametrize(
    ("shown", "first_line", "most_lines"),
    [
        (results(), "Results of sorting (preset tiny, seed 7, 3 repeats): 3 experiments, 39 series, 156 points", 7),
        (experiment(), "Experiment 'sorting-vector_int': Quicksort FIRST: 13 series, 52 points", 7),
        (series("FIRST", "sorted", 2.0), "Series FIRST, sorted: 4 points up to n = 2,048, n² (slope 2.00 ± 0.05)", 1),
        (Verdict(("x", "xlogx"), 1.07, 0.03), "Verdict: n or n log n (slope 1.07 ± 0.03)", 1),
    ],
)
def test_plain_reprs_are_a_few_readable_lines(shown, first_line, most_lines):
    lines = repr(shown).splitlines()
    assert lines[0] == first_line
    assert len(lines) <= most_lines and all(len(line) < 160 for line in lines)
    assert "<function" not in repr(shown) and "Point(" not in repr(shown)


@pytest.mark.parametrize(
    "view",
    [
        lambda: results(MARKUP, experiments=1)._repr_html_(),
        lambda: experiment(MARKUP, many=1)._repr_html_(),
        lambda: series(MARKUP, MARKUP, 2.0)._repr_html_(),
    ],
    ids=["results", "experiment", "series"],
)
def test_html_views_escape_labels(view):
    page = view()
    assert MARKUP not in page and "&lt;b&gt;&amp;" in page
    assert "<script" not in page


def test_results_html_has_findings_and_a_table_per_experiment():
    page = results(experiments=2)._repr_html_()
    assert page.count("<table") == 2
    assert "finding 9 about FIRST" in page
    assert "Quicksort FIRST" in page


def test_experiment_html_inlines_its_plots_as_png():
    page = experiment(many=2)._repr_html_()
    sources = re.findall(r"<img src='data:image/png;base64,([A-Za-z0-9+/=]+)'", page)
    assert len(sources) == len(figures(experiment(many=2))) >= 1
    assert all(base64.b64decode(source).startswith(PNG_SIGNATURE) for source in sources)
    assert "<table" in page


def test_lab_figures_show_as_images_without_magic():
    interactiveshell = pytest.importorskip("IPython.core.interactiveshell")
    shell = interactiveshell.InteractiveShell.instance()
    [(_, figure)] = figures(experiment(many=2))
    shown, _ = shell.display_formatter.format(figure)
    assert shown["image/png"].startswith(PNG_SIGNATURE)


def test_progress_is_silent_outside_a_notebook_and_a_line_per_family_in_one(monkeypatch, capsys):
    assert isinstance(progress.default_progress(), Silent)

    class ZMQInteractiveShell:
        """Stands in for the kernel's shell: the check is by its class name."""

    fake_ipython = type(sys)("IPython")
    fake_ipython.get_ipython = ZMQInteractiveShell
    monkeypatch.setitem(sys.modules, "IPython", fake_ipython)
    monkeypatch.setattr(progress.importlib.util, "find_spec", lambda name: None)
    shown = progress.default_progress()
    shown.start("sorting", 60)
    shown.advance("vector_int, sorted, n = 64")
    assert capsys.readouterr().out == "measuring sorting: 60 steps\n"


def test_the_tour_notebook_runs_and_shows_results_as_a_table(tmp_path, monkeypatch):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    pytest.importorskip("ipykernel")
    # The kernel starts in tmp_path and must import the quorvil_lab under test, wherever that lies.
    tested = str(Path(quorvil_lab.__file__).resolve().parents[1])
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(filter(None, [tested, os.environ.get("PYTHONPATH")])))
    notebook = nbformat.read(TOUR, as_version=4)
    assert not any(cell.get("outputs") for cell in notebook.cells), "commit the tour with its outputs cleared"
    nbclient.NotebookClient(
        notebook, kernel_name="python3", timeout=600, resources={"metadata": {"path": str(tmp_path)}}
    ).execute()
    [shown] = [cell for cell in notebook.cells if "results" in cell.metadata.get("tags", [])]
    [result] = [output for output in shown.outputs if output.output_type == "execute_result"]
    assert "<table" in result.data["text/html"]
    run = next(cell for cell in notebook.cells if "quorvil_lab.run(" in cell.source)
    assert "measuring sorting" in "".join(output.get("text", "") for output in run.outputs)
    images = [
        output for cell in notebook.cells for output in cell.get("outputs", []) if "image/png" in output.get("data", {})
    ]
    assert images, "the figure cell shows an image"
