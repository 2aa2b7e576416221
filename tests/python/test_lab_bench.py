"""quorvil-lab bench, run in-process on the sorting family at 2,000 elements: the rows it prints, the results.json
it writes, and the report and comparison drawn from it."""

import contextlib
import dataclasses
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import sysconfig

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab import baselines  # noqa: E402
from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.experiments.sorting import STRATEGIES  # noqa: E402
from quorvil_lab.families.sorting.bench import Sizes  # noqa: E402
from quorvil_lab.plots import figures  # noqa: E402
from quorvil_lab.report import bench_table  # noqa: E402
from quorvil_lab.results import SchemaError  # noqa: E402
from quorvil_lab.runner import FAMILIES, load_results  # noqa: E402

COUNT = 2_000
WORK = [f"{engine} {strategy}" for engine in ("quicksort_int", "quicksort_float") for strategy in STRATEGIES]
PEERS = ("numpy.sort", "sorted()", "std::sort")


def smaller(patch):
    """The sorting family's bench at COUNT elements: its record's bench part replaced for the test."""
    sorting = FAMILIES["sorting"]
    patch.setitem(sorting.__dict__, "bench", dataclasses.replace(sorting.bench, sizes=Sizes(count=COUNT)))


@pytest.fixture(scope="module")
def benched(tmp_path_factory):
    """Two quick benches of sorting, seeds 1 and 2: their folders, and what the first printed."""
    root = tmp_path_factory.mktemp("bench")
    printed = []
    with pytest.MonkeyPatch.context() as patch:
        smaller(patch)
        for seed in (1, 2):
            shown = io.StringIO()
            with contextlib.redirect_stdout(shown):
                status = main(["bench", "sorting", "--quick", "--seed", str(seed), "--out", str(root / str(seed))])
            assert status == 0
            printed.append(shown.getvalue())
    return root, printed[0]


def test_bench_prints_a_row_per_strategy_beside_every_peer(benched):
    _, printed = benched
    assert "Sorting 2e3 random ints and floats" in printed
    lines = printed.splitlines()
    for work in WORK:
        [start] = [index for index, line in enumerate(lines) if f" {work} " in f" {line}"]
        # quorvil's time on the row's first line, then one line per peer with its time, ratio and agreement.
        assert [peer in line for peer, line in zip(PEERS, lines[start:])] == [True] * len(PEERS)
        assert all(
            line.rstrip().endswith(("yes", "not installed")) or "skipped" in line for line in lines[start : start + 3]
        )
    assert " NO" not in printed


def test_bench_results_hold_every_row_and_load(benched):
    root, _ = benched
    results = load_results(root / "1" / "results.json")
    assert (results.preset, results.seed, results.families, results.repeats) == ("bench-quick", 1, ["sorting"], 3)
    [experiment] = results.experiments
    assert (experiment.id, experiment.kind) == ("bench-sorting", "bench")
    rows = experiment.analysis["rows"]
    assert [row["work"] for row in rows] == WORK
    for row in rows:
        own = experiment.find(row["own"]["label"], row["work"])
        assert [point.x for point in own.points] == [COUNT] and 1 <= len(own.points[0].samples) <= 3
        assert [peer["label"] for peer in row["peers"]] == list(PEERS)
        for peer in row["peers"]:
            measured = experiment.find(peer["label"], row["work"]).points
            # A measured peer gave quorvil's sorted output; one that was not says why.
            assert peer["same"] is True if measured else peer["note"].startswith("skipped")


def test_a_bench_saved_before_series_kept_their_parameters_gets_them_back(benched, tmp_path):
    root, _ = benched
    data = json.loads((root / "1" / "results.json").read_text())
    for series in data["experiments"][0]["series"]:
        del series["params"]
    (tmp_path / "results.json").write_text(json.dumps(data))
    assert load_results(tmp_path / "results.json") == load_results(root / "1" / "results.json")


def test_report_draws_the_rows_of_a_bench(benched, tmp_path, capsys):
    root, _ = benched
    assert main(["report", str(root / "1" / "results.json"), "--out", str(tmp_path)]) == 0
    out = capsys.readouterr().out
    page = (tmp_path / "index.html").read_text()
    for work in WORK:
        assert work in out and f"<td>{work}</td>" in page
    assert "<th>same result</th>" in page and "<td>numpy.sort</td>" in page


def test_a_bench_page_draws_the_ratio_of_every_row_and_says_what_it_shows(benched, tmp_path):
    """One dot per peer at the ratio its table row shows, on a log axis with 1 marked; an introduction of its own,
    without the growth plots' bands, fits and cut marks."""
    root, _ = benched
    assert main(["report", str(root / "1" / "results.json"), "--out", str(tmp_path)]) == 0
    [experiment] = load_results(root / "1" / "results.json").experiments
    [(name, fig)] = figures(experiment)
    [ax] = fig.axes
    dots = [line for line in ax.get_lines() if line.get_marker() == "o"]
    table = bench_table(experiment)
    ratio = table.headers.index("ratio")
    assert [f"{line.get_xdata()[0]:.2f}x" for line in dots] == [row[ratio] for row in table.rows if row[ratio]]
    measured = [peer for work in WORK for peer in PEERS if experiment.find(peer, work).points]
    assert [label.get_text() for label in ax.get_yticklabels()] == measured
    low, high = ax.get_xlim()
    assert ax.get_xscale() == "log" and low < 1 < high
    assert any(list(line.get_xdata()) == [1.0, 1.0] and line.get_linestyle() == "--" for line in ax.get_lines())
    page = (tmp_path / "index.html").read_text()
    assert f"<img src='{name}'" in page and "log axis" in page
    assert not any(word in page for word in ("band", "dashed lines are the fitted", "✂"))


def test_compare_reads_two_benches_by_series_and_size(benched, tmp_path, capsys):
    root, _ = benched
    status = main(
        ["compare", str(root / "1" / "results.json"), str(root / "2" / "results.json"), "--out", str(tmp_path)]
    )
    assert status == 0, capsys.readouterr().err
    compared = json.loads((tmp_path / "comparison.json").read_text())["series"]
    assert {(s["experiment_id"], s["group"], s["label"]) for s in compared} >= {
        ("bench-sorting", "quicksort_int FIRST", "FIRST"),
        ("bench-sorting", "quicksort_float LAST", "numpy.sort"),
    }
    assert all([point["x"] for point in s["points"]] == [COUNT] for s in compared)


@pytest.mark.parametrize(
    ("edit", "message"),
    [
        (lambda row: row["own"].update(same=True), "only a peer agrees"),
        (lambda row: row["peers"][0].update(same="yes"), "must be true or false"),
        (lambda row: row.update(bound_bytes=0), "must be 1 or more"),
        (lambda row: row.pop("peers"), "missing field 'peers'"),
        (lambda row: row["peers"][1].update(label=["sorted()"]), "must be text"),
        (lambda row: row["peers"][2].update(note="x" * 20_001), "longer than 20000"),
    ],
)
def test_bench_rows_are_checked_as_they_load(benched, tmp_path, edit, message):
    root, _ = benched
    data = json.loads((root / "1" / "results.json").read_text())
    edit(data["experiments"][0]["analysis"]["rows"][3])
    (tmp_path / "results.json").write_text(json.dumps(data))
    with pytest.raises(SchemaError, match=message):
        load_results(tmp_path / "results.json")


def test_bench_refuses_an_unknown_family_before_measuring(tmp_path, capsys):
    assert main(["bench", "nosuch", "--out", str(tmp_path / "out")]) == 2
    assert "unknown family 'nosuch'" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


@pytest.fixture
def small_bench(tmp_path, monkeypatch):
    """Sorting at COUNT elements, with a cache folder of its own and a CXX that cannot run (a folder): the
    std::sort rows are skipped at once."""
    smaller(monkeypatch)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    monkeypatch.setenv("CXX", str(tmp_path))
    monkeypatch.setattr(baselines, "_loaded", None)


@pytest.mark.parametrize("empty", [False, True])
def test_bench_skips_a_baseline_it_cannot_build_and_says_why(small_bench, monkeypatch, tmp_path, capsys, empty):
    if empty:
        monkeypatch.setenv("CXX", "")
    assert main(["bench", "sorting", "--quick", "--out", str(tmp_path / "out")]) == 0
    printed = capsys.readouterr().out
    reason = f"skipped: cannot run the C++ compiler {os.environ['CXX']!r} (CXX chooses another): Permission denied"
    assert printed.count(reason) == len(WORK)
    rows = load_results(tmp_path / "out" / "results.json").experiments[0].analysis["rows"]
    assert {peer["note"] for row in rows for peer in row["peers"] if peer["label"] == "std::sort"} == {reason}


# Benches sorting at the size given, then holds in the graph family's bench until the test's signal comes.
HOLD_AFTER_SORTING = """
import dataclasses, sys, time
from quorvil_lab.bench import Bench
from quorvil_lab.cli import main
from quorvil_lab.families import registered
from quorvil_lab.families.sorting.bench import Sizes

def held(plan, sizes):
    print("holding", flush=True)
    time.sleep(60)

sorting = registered()["sorting"]
sorting.__dict__["bench"] = dataclasses.replace(sorting.bench, sizes=Sizes(count=int(sys.argv[1])))
registered()["graph"].__dict__["bench"] = Bench(None, held, None)
sys.exit(main(sys.argv[2:]))
"""


@pytest.mark.parametrize(
    ("number", "name", "status"),
    [(signal.SIGINT, "", 130), (signal.SIGTERM, " by SIGTERM", 143)],
    ids=["ctrl-c", "sigterm"],
)
def test_a_bench_stopped_by_a_signal_keeps_the_families_it_measured(tmp_path, number, name, status):
    env = os.environ | {"XDG_CACHE_HOME": str(tmp_path / "cache"), "CXX": str(tmp_path)}  # std::sort skipped
    argv = [sys.executable, "-c", HOLD_AFTER_SORTING, str(COUNT), "bench", "sorting", "graph", "--quick", "--out",
            str(tmp_path)]  # fmt: skip
    with subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as bench:
        while (line := bench.stdout.readline()) not in ("holding\n", ""):
            pass
        assert line, bench.communicate()[1]
        bench.send_signal(number)
        _, err = bench.communicate(timeout=60)
    assert bench.returncode == status
    results = load_results(tmp_path / "results.json")
    assert results.interrupted == f"interrupted{name} after measuring 1 of 2 families"
    assert "Traceback" not in err and err.splitlines()[-1] == (
        f"quorvil-lab: {results.interrupted}; kept what was measured in {tmp_path / 'results.json'} "
        "(quorvil-lab report draws it)"
    )
    assert results.families == ["sorting", "graph"]
    assert [experiment.id for experiment in results.experiments] == ["bench-sorting"]
    assert [row["work"] for row in results.experiments[0].analysis["rows"]] == WORK


def test_bench_into_a_report_folder_removes_the_report_drawn_there_before(benched, small_bench, tmp_path):
    root, _ = benched
    assert main(["report", str(root / "1" / "results.json"), "--out", str(tmp_path)]) == 0
    assert (tmp_path / "index.html").exists()
    assert main(["bench", "sorting", "--quick", "--seed", "3", "--out", str(tmp_path)]) == 0
    assert not [path.name for path in tmp_path.iterdir() if path.suffix in (".html", ".png")]
    assert load_results(tmp_path / "results.json").seed == 3


# The native baselines, loaded in a process of their own, so that a library that crashes the process loading it
# fails one test rather than the test run; the compiler is a script that notes each call and builds a module of
# the baselines' name (holding nothing) from MODULE.
MODULE = """#include <Python.h>
static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_baselines", nullptr, -1, nullptr};
PyMODINIT_FUNC PyInit__baselines() { return PyModule_Create(&definition); }
"""
SAY = """from quorvil_lab import baselines
from quorvil_lab.measure import Unavailable
try:
    baselines.load()
    print("loaded")
except Unavailable as reason:
    print(f"skipped: {reason}")
"""
CUT = 4_000
"""Bytes of a library cut short: its headers, not the segments they map, which fault with SIGBUS when read."""


@pytest.fixture
def native(tmp_path):
    """A function that loads the baselines in a child process with a compiler (CXX), and says how it went."""
    if shutil.which("g++") is None:
        pytest.skip("no g++ to build a module with")
    cache = tmp_path / "cache"
    env = os.environ | {"XDG_CACHE_HOME": str(cache)}

    def load(compiler: str) -> str:
        done = subprocess.run([sys.executable, "-c", SAY], env=env | {"CXX": compiler}, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done.stdout.strip()

    return cache, load


def compiler(folder, then=""):
    """A compiler script in `folder` that builds MODULE into its output ($out), then runs `then`."""
    (folder / "module.cpp").write_text(MODULE)
    script = folder / "c++"
    script.write_text(
        "#!/bin/sh\n"
        f"echo >> {folder / 'calls'}\n"
        'while [ "$1" != -o ]; do shift; done\n'
        'out="$2"\n'
        f'g++ -shared -fPIC -I{sysconfig.get_paths()["include"]} {folder / "module.cpp"} -o "$out" || exit 1\n'
        f"{then}\n"
    )
    script.chmod(0o755)
    return str(script)


def calls(folder):
    return len((folder / "calls").read_text().splitlines())


@pytest.mark.parametrize(
    ("then", "said"),
    [
        ('echo "not a library" > "$out"', "does not load: ImportError: "),
        (f'head -c {CUT} "$out" > "$out.cut"; mv "$out.cut" "$out"', "crashed the process loading it (Bus error)"),
    ],
)
def test_a_library_that_compiled_but_does_not_load_is_skipped_and_not_kept(native, tmp_path, then, said):
    cache, load = native
    assert load(compiler(tmp_path, then)).startswith(f"skipped: the library compiled from native_baselines.cpp {said}")
    assert not [path for path in cache.rglob("*") if not path.is_dir()]


def _cut(library):
    os.truncate(library, CUT)


def _replaced_by_a_folder(library):
    library.unlink()
    library.mkdir()


@pytest.mark.parametrize(
    ("damage", "said", "compiled"),
    [
        (lambda library: None, "loaded", 1),
        (_cut, "loaded", 2),
        (lambda library: os.truncate(library, 0), "loaded", 2),
        (
            lambda library: library.with_name(f"{library.name}.sha256").unlink(),
            "loaded",
            2,
        ),  # a cache kept with no digest
        (_replaced_by_a_folder, "skipped: cannot keep the compiled library as ", 2),
    ],
    ids=["intact", "cut short", "emptied", "without its digest", "a folder in its place"],
)
def test_a_cached_library_is_loaded_only_as_it_was_built(native, tmp_path, damage, said, compiled):
    cache, load = native
    cxx = compiler(tmp_path)
    assert load(cxx) == "loaded"
    [library] = cache.glob("quorvil-lab/*/_baselines*.so")
    damage(library)
    assert load(cxx).startswith(said)
    assert calls(tmp_path) == compiled
