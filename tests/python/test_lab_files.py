"""What the lab writes: names from data kept inside --out, files replaced whole, one command per folder, runs
stopped by signals at every stage, and readers that close the pipe early."""

import dataclasses
import errno
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from hypothesis import given  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from quorvil_lab import files, runner  # noqa: E402
from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.compare import compare_runs  # noqa: E402
from quorvil_lab.comparison_report import write_comparison  # noqa: E402
from quorvil_lab.errors import InputError  # noqa: E402
from quorvil_lab.files import NAME_LIMIT, FolderError, ReportFiles, file_name, only_writer  # noqa: E402
from quorvil_lab.report import write_report  # noqa: E402
from quorvil_lab.runner import load_results  # noqa: E402

# Only the graph family runs here.
TINY = dataclasses.replace(
    runner.PRESETS["quick"], name="tiny", repeats=2, budget_seconds=0.05,
    sizes=runner.PRESETS["quick"].sizes | {"graph": {"graph_edges": (40, 80, 160)}},
)  # fmt: skip
HOSTILE_NAMES = ["x/../../../../elsewhere/name", "a/b", "<img src=x onerror=alert(1)>", "a\0b", "x" * 5000, "..",
                 "", "\udc80"]  # fmt: skip
HOLD_THE_FOLDER = """
import sys, time
from pathlib import Path
from quorvil_lab.files import only_writer

with only_writer(Path(sys.argv[1])):
    print("held", flush=True)
    time.sleep(60)
"""


@pytest.fixture(autouse=True)
def tiny_preset(monkeypatch):
    monkeypatch.setitem(runner.PRESETS, "tiny", TINY)


def run_lab(capsys, *argv):
    status = main([str(arg) for arg in argv])
    out, err = capsys.readouterr()
    return status, out, err


@given(st.one_of(st.text(), st.sampled_from(HOSTILE_NAMES)))
def test_a_cleaned_name_is_one_bounded_name_inside_its_folder(name):
    clean = file_name(name)
    assert clean == os.path.basename(clean) and clean not in ("", ".", "..") and not clean.startswith(".")
    assert "\0" not in clean and len(clean.encode()) <= NAME_LIMIT
    assert file_name(clean) == clean
    if re.fullmatch(r"[A-Za-z0-9_-][A-Za-z0-9_.-]*", name) and len(name) <= NAME_LIMIT:
        assert clean == name


@given(st.text(), st.text())
def test_distinct_names_stay_distinct(first, second):
    assert (file_name(first) == file_name(second)) == (first == second)


@pytest.fixture(scope="module")
def older_report(tmp_path_factory):
    """A report folder of an earlier run of the graph family, with a file of the user's beside it."""
    folder = tmp_path_factory.mktemp("older") / "report"
    with pytest.MonkeyPatch.context() as patch:
        patch.setitem(runner.PRESETS, "tiny", TINY)
        assert main(["run", "graph", "--preset", "tiny", "--out", str(folder)]) == 0
    (folder / "mine.png").write_bytes(b"not the lab's")
    return folder


@pytest.fixture
def report_folder(older_report, tmp_path):
    return Path(shutil.copytree(older_report, tmp_path / "report"))


def test_views_of_an_older_report_go_and_nothing_else(tmp_path):
    """A folder written by a lab that kept no record: its page says which plots are its own."""
    folder, outside = tmp_path / "report", tmp_path / "outside.png"
    folder.mkdir()
    outside.write_bytes(b"")
    page = "<title>quorvil lab report</title><img src='old.png'><a href='animation-graph.html'><a href='#top'>"
    (folder / "index.html").write_text(page)
    for name in ("old.png", "animation-graph.html", "mine.png"):
        (folder / name).write_bytes(b"")
    (folder / files.RECORD).write_text("../outside.png\nmine\n")
    ReportFiles(folder)
    assert sorted(p.name for p in folder.iterdir()) == [files.RECORD, "mine.png"] and outside.exists()


def fail_to_sync(monkeypatch):
    def full(descriptor):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(files.os, "fsync", full)


@pytest.mark.parametrize("command", ["run", "report", "compare"])
def test_a_failed_write_leaves_the_previous_file_whole(command, report_folder, monkeypatch, capsys):
    """The disk fills while results.json (or comparison.json) is replaced."""
    if command == "compare":
        argv = ["compare", report_folder / "results.json", report_folder / "results.json"]
        assert run_lab(capsys, *argv)[0] == 0
        kept = report_folder / "comparison" / "comparison.json"
    else:
        kept = report_folder / "results.json"
        argv = {"run": ["run", "graph", "--preset", "tiny"], "report": ["report", kept]}[command]
    before = kept.read_bytes()
    fail_to_sync(monkeypatch)
    status, _, err = run_lab(capsys, *argv, "--out", kept.parent)
    assert status == 2 and err.count("\n") == 1 and "No space left on device" in err and "Traceback" not in err
    assert kept.read_bytes() == before and json.loads(before)
    assert not [p.name for p in kept.parent.iterdir() if p.name.endswith(".tmp")]


@pytest.mark.filterwarnings("ignore:Glyph 0")  # how a plot shows a NUL is not what this test is about
@pytest.mark.parametrize("family", HOSTILE_NAMES[:5])
def test_compare_keeps_plots_named_from_data_inside_out(family, older_report, tmp_path, capsys):
    runs = tmp_path / "bundle"
    out = runs / "a" / "b" / "c" / "out"
    (out / "compare-x").mkdir(parents=True)  # as in a downloaded bundle: the way out through '..' exists
    results = load_results(older_report / "results.json")
    for experiment in results.experiments:
        experiment.family = family
    results.save(runs / "run.json")
    status, _, err = run_lab(capsys, "compare", runs / "run.json", runs / "run.json", "--out", out)
    written = {p for p in tmp_path.rglob("*") if p.is_file()}
    assert all(out in p.parents or p.parent == runs for p in written)
    # The validation of results may refuse such a name; it must not escape, nor end in a traceback.
    assert status == 0 or (status == 2 and err.count("\n") == 1)
    if status == 0:
        (plot,) = out.glob("compare-*.png")
        assert f"src='{plot.name}'" in (out / "index.html").read_text()


def hold(folder):
    with only_writer(folder):
        pass


def test_a_second_command_into_a_folder_in_use_is_refused(report_folder, capsys):
    saved = load_results(report_folder / "results.json")
    with subprocess.Popen([sys.executable, "-c", HOLD_THE_FOLDER, report_folder], stdout=subprocess.PIPE) as holder:
        try:
            assert holder.stdout.readline() == b"held\n"
            before = {p.name: p.read_bytes() for p in report_folder.iterdir()}
            for argv in (
                ["run", "graph", "--preset", "tiny", "--out", report_folder],
                ["report", report_folder / "results.json", "--out", report_folder],
                ["animate", "sorting", "--out", report_folder / "page.html"],
            ):
                status, _, err = run_lab(capsys, *argv)
                assert status == 2 and err.count("\n") == 1 and str(report_folder) in err
            for write in (write_report, lambda run, folder: write_comparison(compare_runs(run, run), folder)):
                with pytest.raises(FolderError, match=re.escape(f"{report_folder} is being written by another")):
                    write(saved, report_folder)
            assert {p.name: p.read_bytes() for p in report_folder.iterdir()} == before
        finally:
            holder.kill()
    with only_writer(report_folder):  # a command that died holds nothing
        with only_writer(report_folder):  # and the thread that holds it may ask again, as its writers do
            pass
        with ThreadPoolExecutor(1) as other, pytest.raises(FolderError):  # still held, from any other thread
            other.submit(hold, report_folder).result()
    with ThreadPoolExecutor(1) as other:  # and let go whole
        other.submit(hold, report_folder).result()


def test_the_library_takes_a_path_as_text_and_refuses_a_file_as_a_folder(report_folder, tmp_path):
    saved = load_results(str(report_folder / "results.json"))
    written = write_report(saved, str(tmp_path / "again"))
    assert written.index == tmp_path / "again" / "index.html" and written.index.exists()
    for write, what, inside in (
        (write_report, "report", "results.json"),
        (lambda run, folder: write_comparison(compare_runs(run, run), folder), "comparison", "index.html"),
    ):
        with pytest.raises(InputError, match=re.escape(f"{what} folder {report_folder / inside} is a file, not a")):
            write(saved, report_folder / inside)


def test_a_reader_that_closes_the_pipe_early_ends_nothing(report_folder):
    (report_folder / "index.html").unlink()
    argv = [sys.executable, "-m", "quorvil_lab", "report", report_folder / "results.json"]
    with subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as command:
        command.stdout.close()  # as `| head -1` does once it has its line
        assert (command.wait(timeout=300), command.stderr.read()) == (0, b"")
    assert (report_folder / "index.html").exists()


# Runs the command line at the tiny preset and holds at a stage until the test's signals come.
HOLD_AT_A_STAGE = """
import ast, sys, time
from quorvil_lab import measure, presets, report, runner
from quorvil_lab.cli import main

runner.PRESETS["tiny"] = presets.Preset(**ast.literal_eval(sys.argv[1]))
owner, name, call = {"measuring": (measure.Sweep, "measure", 3), "analysing": (runner, "findings", 1),
                     "drawing": (report, "save_figure", 2)}[sys.argv[2]]
real, calls = getattr(owner, name), []

def held(*args, **kwargs):
    calls.append(args)
    if len(calls) == call:
        print("holding", flush=True)
        time.sleep(60)
    return real(*args, **kwargs)

setattr(owner, name, held)
sys.exit(main(sys.argv[3:]))
"""


@pytest.mark.parametrize("stage", ["measuring", "analysing", "drawing"])
@pytest.mark.parametrize(
    ("signals", "status"),
    [((signal.SIGINT,), 130), ((signal.SIGINT, signal.SIGINT), 130), ((signal.SIGTERM,), 143)],
    ids=["ctrl-c", "ctrl-c-twice", "sigterm"],
)
def test_a_run_stopped_by_signals_keeps_what_it_measured(signals, status, stage, report_folder, capsys):
    tiny = repr(dataclasses.asdict(TINY))
    run = subprocess.Popen(
        [sys.executable, "-c", HOLD_AT_A_STAGE, tiny, stage, "run", "graph", "--preset", "tiny", "--out",
         str(report_folder)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )  # fmt: skip
    while (line := run.stdout.readline()) not in ("holding\n", ""):
        pass
    assert line, run.communicate()[1]
    for number in signals:
        run.send_signal(number)
        time.sleep(0.05)  # signals ~50 ms apart, as a hand presses Ctrl-C twice
    _, err = run.communicate(timeout=60)
    assert run.returncode == status
    assert err.count("\n") == 1 and err.startswith("quorvil-lab: interrupted") and "Traceback" not in err
    results = load_results(report_folder / "results.json")
    assert results.interrupted
    # Nothing of the older report is left beside the new results, and the user's file is left alone.
    page = (report_folder / "index.html").read_text()
    assert "interrupted" in page and "<img" not in page
    assert sorted(p.name for p in report_folder.glob("*.html")) == ["index.html"]
    assert sorted(p.name for p in report_folder.glob("*.png")) == ["mine.png"]
    status, out, err = run_lab(capsys, "report", report_folder / "results.json")
    assert (status, err) == (0, "") and "This run was interrupted" in out
    assert "<img" in (report_folder / "index.html").read_text()


def not_regular(kind, folder):
    """A path in `folder` that is not a regular file of its own: a FIFO, a socket, or a link to a file beside it."""
    path = folder / f"{kind}.out"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "socket":
        import socket

        with socket.socket(socket.AF_UNIX) as bound:
            bound.bind(str(path))
    else:
        (folder / "target").write_text("the user's")
        path.symlink_to(folder / "target")
    return path


@pytest.mark.parametrize("kind", ["fifo", "socket", "link"])
@pytest.mark.parametrize("option", ["--out", "--gif"])
def test_only_regular_files_are_written(kind, option, tmp_path, capsys):
    path = not_regular(kind, tmp_path)
    written = path.with_name(path.name + (".gif" if option == "--gif" else ""))
    if written != path:
        path.rename(written)
    before = written.lstat()
    pages = {"--out": written, "--gif": tmp_path / "page.html"}
    argv = ["animate", "sorting", "--n", 8, "--out", pages["--out"]] + (["--gif", written] if option == "--gif" else [])
    status, out, err = run_lab(capsys, *argv)
    assert (status, out) == (2, "") and err.count("\n") == 1 and "only regular files" in err and str(written) in err
    assert written.lstat().st_mode == before.st_mode and written.lstat().st_ino == before.st_ino
    assert kind != "link" or (tmp_path / "target").read_text() == "the user's"
    assert not (tmp_path / "page.html").exists()


def test_a_device_is_never_replaced():
    with pytest.raises(FolderError, match="/dev/null is a device"):
        files.writable_file(Path("/dev/null"))  # refused before anything is written


def test_a_page_and_its_gif_are_written_together_or_not_at_all(tmp_path, monkeypatch, capsys):
    page, gif = tmp_path / "page.html", tmp_path / "slides.gif"
    assert run_lab(capsys, "animate", "sorting", "--n", 8, "--out", page, "--gif", gif)[0] == 0
    before = page.read_bytes(), gif.read_bytes()
    staged = files._staged

    def full_at_the_gif(path, content):
        if path.suffix == ".gif":
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        return staged(path, content)

    monkeypatch.setattr(files, "_staged", full_at_the_gif)
    status, _, err = run_lab(capsys, "animate", "sorting", "--n", 9, "--out", page, "--gif", gif)
    assert status == 2 and err == f"quorvil-lab: error: cannot write {gif}: No space left on device\n"
    assert (page.read_bytes(), gif.read_bytes()) == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html", "slides.gif"]


WANDERING = """
import os

os.chdir({elsewhere!r})  # on import, before --out is read


def tree(vertices, edges):
    os.chdir({elsewhere!r})
    parent = list(range(vertices))

    def root(v):
        while parent[v] != v:
            v = parent[v]
        return v

    weight = 0
    for u, v, w in sorted(edges, key=lambda edge: edge[2]):
        if root(u) != root(v):
            parent[root(u)] = root(v)
            weight += w
    return weight
"""


def test_a_contender_that_changes_folder_moves_no_file(tmp_path, monkeypatch, capsys):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (tmp_path / "wandering.py").write_text(WANDERING.format(elsewhere=str(elsewhere)))
    monkeypatch.chdir(tmp_path)
    monkeypatch.syspath_prepend(str(tmp_path))
    argv = ["run", "graph", "--preset", "tiny", "--contender", "wander=wandering:tree", "--out", "o_wander"]
    status, _, err = run_lab(capsys, *argv)
    assert (status, err) == (0, "")
    assert (tmp_path / "o_wander" / "results.json").is_file() and (tmp_path / "o_wander" / "index.html").is_file()
    assert not list(elsewhere.iterdir())


def test_a_results_file_that_cannot_be_replaced_is_refused_before_measuring(tmp_path, capsys):
    (tmp_path / "report" / "results.json").mkdir(parents=True)
    status, out, err = run_lab(capsys, "run", "graph", "--preset", "tiny", "--out", tmp_path / "report")
    assert (status, out) == (2, "") and err.count("\n") == 1 and "results.json is a folder" in err
    assert sorted(p.name for p in (tmp_path / "report").iterdir()) == ["results.json"]
