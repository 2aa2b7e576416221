"""The quorvil-lab command, run in-process at a tiny preset: report folders, redraws and bad input."""

import dataclasses
import html
import json
import math
import re
import sys

import pytest

import quorvil

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab import presets, runner  # noqa: E402
from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.compare import compare_runs  # noqa: E402
from quorvil_lab.comparison_report import write_comparison  # noqa: E402
from quorvil_lab.errors import InputError, InputTypeError  # noqa: E402
from quorvil_lab.experiments import sorting as sorting_family  # noqa: E402
from quorvil_lab.experiments.sorting import LIST_SORT, STRATEGIES  # noqa: E402
from quorvil_lab.fitting import verdict  # noqa: E402
from quorvil_lab.plots import figures  # noqa: E402
from quorvil_lab.report import REPORT_TERMS, write_report  # noqa: E402
from quorvil_lab.results import SCHEMA_VERSION  # noqa: E402
from quorvil_lab.runner import FAMILIES, load_results, run  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TINY = presets.Preset(
    name="tiny",
    description="for tests",
    repeats=2,
    budget_seconds=0.05,
    sizes={
        "sorting": {"sort_sizes": (64, 128, 256)},
        "hashing": {"hash_slots": 256, "hash_loads": (0.1, 0.3, 0.5, 0.7), "hash_searches": 50},
        "graph": {"graph_edges": (40, 80, 160)},
        "knapsack": {
            "knapsack_items": (8, 16, 32),
            "knapsack_range": 20,
            "greedy_items": (50, 100, 200),
            "quality_instances": 3,
        },
    },
)
PEER_MODULES = ("scipy", "scipy.sparse", "scipy.sparse.csgraph", "networkx", "igraph", "ortools",
                "ortools.algorithms.python.knapsack_solver")  # fmt: skip


@pytest.fixture(autouse=True)
def tiny_preset(monkeypatch):
    monkeypatch.setitem(runner.PRESETS, "tiny", TINY)


def run_lab(capsys, *argv):
    status = main([str(arg) for arg in argv])
    out, err = capsys.readouterr()
    return status, out, err


def pngs(folder):
    return {path.name: path.read_bytes() for path in sorted(folder.glob("*.png"))}


@pytest.mark.parametrize("family", list(FAMILIES))
def test_run_writes_a_report_that_report_redraws(family, tmp_path, capsys):
    folder = tmp_path / "report"
    status, out, err = run_lab(capsys, "run", family, "--preset", "tiny", "--seed", 5, "--out", folder)
    assert (status, err) == (0, "")
    assert str(folder / "index.html") in out.replace("\n", "")

    results = load_results(folder / "results.json")  # checks the schema
    raw = json.loads((folder / "results.json").read_text())
    assert raw["schema_version"] == SCHEMA_VERSION
    assert (results.seed, results.preset, results.repeats, results.families) == (5, "tiny", 2, [family])
    assert {"quorvil", "python", "cpu", "cores", "packages"} <= set(results.environment)
    assert results.experiments and all(e.family == family for e in results.experiments)
    for experiment in results.experiments:
        # Parameters, not labels, tell a series from the others.
        assert len({tuple(s.params.items()) for s in experiment.series}) == len(experiment.series)
        for series in experiment.series:
            assert series.points
            # Cheap points get more repeats than asked for; each timed one is also read on the CPU clock.
            if series.unit == "ratio":
                assert all(len(p.samples) == 1 for p in series.points)
            else:
                assert all(len(p.samples) >= 2 and len(p.cpu_samples) == len(p.samples) for p in series.points)
                assert series.verdict is None or set(series.verdict.models) <= {"1", "log", "x", "xlogx", "x2", "x3"}

    plots = pngs(folder)
    expected = {name for experiment in results.experiments for name, _ in figures(experiment)}
    assert set(plots) == expected
    assert all(data.startswith(PNG_SIGNATURE) and len(data) > 10_000 for data in plots.values())
    page = (folder / "index.html").read_text()
    assert all(f"src='{name}'" in page for name in plots)
    # Each family's section links to a small animation of its most telling case, played from the engine.
    assert f"href='animation-{family}.html'" in page and (folder / f"animation-{family}.html").is_file()

    redrawn = tmp_path / "redrawn"
    status, _, err = run_lab(capsys, "report", folder / "results.json", "--out", redrawn)
    assert (status, err) == (0, "")
    assert pngs(redrawn) == plots
    assert load_results(redrawn / "results.json") == results

    # A version 2 file whose series hold no parameters gets the same ones back from labels and groups, but for
    # the floor and ceiling of their growth, which such files never held.
    for series in (s for e in raw["experiments"] for s in e["series"]):
        del series["params"]
    (folder / "results.json").write_text(json.dumps(raw))
    for series in (s for e in results.experiments for s in e.series):
        series.params.pop("floor", None)
        series.params.pop("ceiling", None)
    assert load_results(folder / "results.json") == results


@pytest.mark.parametrize("family", ["graph", "knapsack"])
def test_same_seed_draws_the_same_inputs(family):
    def inputs(seed):
        results = run([family], TINY, seed)
        return [[(p.x, p.params, p.counts) for s in e.series for p in s.points] for e in results.experiments]

    assert inputs(9) == inputs(9) != inputs(10)


@pytest.mark.parametrize("family", ["graph", "knapsack"])
def test_missing_peers_are_reported_as_skipped(family, tmp_path, capsys, monkeypatch):
    for module in PEER_MODULES:
        monkeypatch.setitem(sys.modules, module, None)
    status, out, _ = run_lab(capsys, "run", family, "--preset", "tiny", "--out", tmp_path)
    assert status == 0
    results = load_results(tmp_path / "results.json")
    assert all(s.source == "quorvil" for e in results.experiments for s in e.series)
    notes = " ".join(note for e in results.experiments for note in e.notes)
    assert "not installed, so it was skipped" in notes
    assert "skipped" in out


@pytest.fixture
def bad_files(tmp_path):
    good = {"schema": "quorvil-lab-results", "schema_version": SCHEMA_VERSION}
    files = {
        "a file": "not a folder",
        "not json": "{results",
        "future": json.dumps({**good, "schema_version": SCHEMA_VERSION + 1}),
        "no samples": json.dumps({**good, "created": "", "seed": 1, "preset": "quick", "repeats": 1,
                                  "budget_seconds": 1, "families": [], "environment": {}, "experiments": [
                                      {"id": "x", "family": "sorting", "kind": "sorting", "title": "", "params": {},
                                       "notes": [], "series": [{"label": "", "group": "", "x_name": "n", "unit": "µs",
                                                                "source": "quorvil", "timer": "", "cut": None,
                                                                "points": [{"x": 1, "params": {}, "counts": {}}]}]}]}),
    }  # fmt: skip
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    return tmp_path


@pytest.mark.parametrize(
    "argv, message",
    [
        (["run", "sorting", "sortng"], "unknown family 'sortng'; choose from sorting, hashing, graph, knapsack"),
        (["run", "--preset", "huge"], "unknown preset 'huge'; choose from quick, standard, full"),
        (["run", "--repeats", "0"], "argument --repeats: must be a whole number of 1 or more, not '0'"),
        (["run", "--repeats", "-2"], "argument --repeats: must be a whole number of 1 or more, not '-2'"),
        (["run", "--repeats", "many"], "argument --repeats: must be a whole number of 1 or more, not 'many'"),
        (["run", "--seed", "1.5"], "argument --seed: must be a whole number, not '1.5'"),
        (["run", "--out", "{tmp}/a file"], "--out {tmp}/a file is a file, not a folder"),
        (["run", "--out", "{tmp}/a file/inside"], "--out {tmp}/a file/inside cannot be written: Not a directory"),
        (["report", "{tmp}/missing.json"], "results file {tmp}/missing.json does not exist"),
        (["report", "{tmp}/not json"], "{tmp}/not json is not JSON: Expecting property name enclosed in double quotes"),
        (["report", "{tmp}/future"], f"{{tmp}}/future: unknown schema version {SCHEMA_VERSION + 1}"),
        (
            ["report", "{tmp}/no samples"],
            "{tmp}/no samples: experiment 'x', series 0, point 0: missing field 'samples'",
        ),
        (["fly"], "argument COMMAND: invalid choice: 'fly'"),
    ],
)
def test_bad_input_gives_one_line_and_status_2(argv, message, bad_files, capsys):
    status, out, err = run_lab(capsys, *(arg.format(tmp=bad_files) for arg in argv))
    assert status == 2
    assert out == ""
    assert err.count("\n") == 1 and err.startswith("quorvil-lab: error: ")
    assert message.format(tmp=bad_files) in err


def test_missing_lab_extra_names_the_extra(capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "rich", None)
    status, _, err = run_lab(capsys, "run", "sorting", "--preset", "tiny")
    assert status == 2
    assert (
        err
        == "quorvil-lab: error: rich not installed; install the lab extra: pip install 'quorvil[lab]' (or '.[lab]' from a clone)\n"
    )


@pytest.mark.parametrize(
    "argv, options",
    [
        (["--help"], ["run", "report"]),
        (["run", "--help"], ["FAMILY", "--preset", "quick", "standard", "full", "--out", "--seed", "--repeats"]),
        (["report", "--help"], ["RESULTS.json", "--out"]),
        (["compare", "--help"], ["BASE.json", "NEW.json", "--out", "95%"]),
        (["bench", "--help"], ["FAMILY", "--quick"]),
        (["animate", "--help"], ["FAMILY", "--gif"]),
    ],
)
def test_help_explains_every_option(argv, options, capsys):
    status, out, _ = run_lab(capsys, *argv)
    assert status == 0
    assert all(option in out for option in options)
    assert "%%" not in out  # a description is printed as written, not %-formatted as a help line is


def test_contenders_that_disagree_stop_the_run(monkeypatch, tmp_path, capsys):
    from quorvil_lab.families.sorting import measure as sorting
    from quorvil_lab.measure import lab_clock

    wrong = lab_clock("reversed sort", call=lambda items: sorted(items, reverse=True), answer=list, source="peer")
    monkeypatch.setattr(sorting, "list_sort", lambda: wrong)
    status, out, err = run_lab(capsys, "run", "sorting", "--preset", "tiny", "--out", tmp_path)
    assert status == 2 and err.count("\n") == 1
    assert "quorvil-lab: error: reversed sort and FIRST disagree on sorting vector_int, random, n = 64" in err


@pytest.fixture
def saved(tmp_path):
    results = run(["graph"], TINY, 3)
    path = tmp_path / "results.json"
    results.save(path)
    return results, path


def test_verdicts_are_stored_and_read_back(saved):
    results, path = saved
    verdicts = [s.verdict for e in results.experiments for s in e.series]
    assert any(verdicts)
    assert [s.verdict for e in load_results(path).experiments for s in e.series] == verdicts
    stored = json.loads(path.read_text())["experiments"][0]["series"][0]["verdict"]
    assert set(stored) >= {"models", "slope", "slope_ci", "basis"} and stored["models"]


def test_verdicts_are_judged_on_operation_counts_where_the_lab_has_them():
    results = run(["sorting", "graph"], TINY, 3)
    basis = {(s.source, s.label, s.verdict.basis) for e in results.experiments for s in e.series if s.verdict}
    assert {label for source, label, judged in basis if judged == "comparisons"} == {*STRATEGIES, LIST_SORT}
    assert {label for source, label, judged in basis if judged == "steps"} == {"Kruskal", "Prim"}
    assert {judged for source, label, judged in basis if source == "peer" and label != LIST_SORT} <= {"time"}
    ordered = results.experiments[0].find(LIST_SORT, "sorted")
    assert [p.counts["comparisons"] for p in ordered.points] == [p.x - 1 for p in ordered.points]


def test_every_timed_run_is_paced_and_a_counted_contender_past_the_budget_runs_once():
    from quorvil_lab.measure import lab_clock, measure_in_turns

    counted = lab_clock("counted", call=sorted, tally=lambda items: {"comparisons": float(len(items))})
    timed = lab_clock("timed", call=sorted)
    turns = measure_in_turns(
        [counted, timed], list(range(100, 0, -1)), 3, adaptive=False, counted_single_round_seconds=0.0
    )
    assert [len(turns.samples[label, ""]) for label in ("counted", "timed")] == [1, 3]
    assert all(sample.reference_seconds > 0 for samples in turns.samples.values() for sample in samples)


def test_a_file_from_before_verdicts_loads_in_seconds_and_is_fitted(saved, tmp_path, capsys):
    results, path = saved
    old = json.loads(path.read_text())
    old["schema_version"] = 1
    for experiment in old["experiments"]:
        experiment.pop("analysis")
        for series in experiment["series"]:
            series.pop("verdict")
            series["unit"] = "µs"
            for point in series["points"]:
                point.pop("cpu_samples")
                point["samples"] = [sample * 1e6 for sample in point["samples"]]
    path.write_text(json.dumps(old))
    loaded = load_results(path)
    first = results.experiments[0].series[0].points[0].samples
    assert loaded.experiments[0].series[0].points[0].samples == pytest.approx(first)
    status, out, err = run_lab(capsys, "report", path, "--out", tmp_path / "redrawn")
    assert (status, err) == (0, "")
    assert "slope" in (tmp_path / "redrawn" / "index.html").read_text()


def test_a_report_writes_only_inside_its_folder(saved, tmp_path, capsys):
    _, path = saved
    hostile = json.loads(path.read_text())
    hostile["experiments"][0]["series"][0]["label"] = "<script>alert(1)</script>"
    path.write_text(json.dumps(hostile))
    folder = tmp_path / "deep" / "report"
    status, _, _ = run_lab(capsys, "report", path, "--out", folder)
    assert status == 0
    written = {p for p in tmp_path.rglob("*") if p.is_file()}
    assert all(folder in p.parents or p == path for p in written)
    page = (folder / "index.html").read_text()
    assert "<script>" not in page and "&lt;script&gt;" in page


def test_ctrl_c_keeps_what_was_measured(monkeypatch, tmp_path, capsys):
    from quorvil_lab.measure import Sweep

    measure = Sweep.measure
    calls = []

    def interrupted_on_the_fourth(self, case, contenders):
        calls.append(case)
        if len(calls) == 4:
            raise KeyboardInterrupt
        measure(self, case, contenders)

    monkeypatch.setattr(Sweep, "measure", interrupted_on_the_fourth)
    status, _, err = run_lab(capsys, "run", "graph", "--preset", "tiny", "--out", tmp_path)
    assert status == 130
    assert err.count("\n") == 1 and "interrupted after" in err and "Traceback" not in err
    results = load_results(tmp_path / "results.json")
    assert results.interrupted and sum(len(s.points) for s in results.experiments[0].series) > 0
    assert "interrupted" in (tmp_path / "index.html").read_text()
    monkeypatch.undo()
    status, out, err = run_lab(capsys, "report", tmp_path / "results.json")
    assert (status, err) == (0, "") and "This run was interrupted after" in out


USER_MODULE = """
def quicksort(items):
    if len(items) <= 1:
        return items
    pivot = items[len(items) // 2]
    smaller = [x for x in items if x < pivot]
    larger = [x for x in items if x > pivot]
    return quicksort(smaller) + [x for x in items if x == pivot] + quicksort(larger)

def in_place(items):
    items.sort()

def insertion(items):
    for i in range(1, len(items)):
        j = i
        while j and items[j] < items[j - 1]:
            items[j - 1], items[j] = items[j], items[j - 1]
            j -= 1

def via_numpy(items):
    import numpy
    return numpy.sort(numpy.array(items)).tolist()

def reversed_sort(items):
    return sorted(items, reverse=True)

def raises(items):
    raise ValueError("not today")

def fails_past_64(items):
    if len(items) > 64:
        raise ValueError("too long")
    return sorted(items)

def five(*_):
    return 5

def text(*_):
    return "x"

def negative_hash(key):
    return -1

def text_hash(key):
    return "x"

def raising_hash(key):
    raise KeyError(key)

calls = iter(range(10**9))

def works_once(items):
    if next(calls):
        raise RuntimeError("only once")
    return sorted(items)

def changing_hash(key):
    return next(calls)

def h(key):
    return key * 2654435761 % 2**32

def heaviest_tree(vertices, edges):
    return sum(w for _, _, w in edges)

class Agreeable(int):
    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False

    __hash__ = int.__hash__

def agreeable_tree(vertices, edges):
    return Agreeable(0)

def interrupting(*arguments):
    raise KeyboardInterrupt

hashed = {}

def fickle_hash(key):
    # The same value for a key's first six calls (the checks made before any table), then another at each.
    hashed[key] = hashed.get(key, 0) + 1
    return key % 2**32 + (0 if hashed[key] <= 6 else hashed[key])

def greedy_by_value(capacity, values, weights):
    chosen, room = [], capacity
    for item in sorted(range(len(values)), key=lambda i: -values[i]):
        if weights[item] <= room:
            chosen.append(item)
            room -= weights[item]
    return sum(values[i] for i in chosen), chosen
"""


@pytest.fixture
def user_module(tmp_path, monkeypatch):
    (tmp_path / "mine_module.py").write_text(USER_MODULE)
    (tmp_path / "exits_module.py").write_text("import sys\nsys.exit('not as a module')\n")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(sys, "path", list(sys.path))
    yield tmp_path
    sys.modules.pop("mine_module", None)


@pytest.mark.parametrize("function", ["quicksort", "in_place"])
def test_your_sort_is_measured_beside_ours(function, user_module, capsys):
    status, out, err = run_lab(capsys, "run", "sorting", "--preset", "tiny", "--contender", f"mine=mine_module:{function}",
                               "--out", user_module / "out")  # fmt: skip
    assert (status, err) == (0, "")
    results = load_results(user_module / "out" / "results.json")
    user_series = [s for e in results.experiments for s in e.series if s.label == "mine"]
    assert len(user_series) == 4 * 5 and all(s.source == "yours" and s.points and s.verdict for s in user_series)
    assert "mine" in out


def test_your_sort_is_judged_on_its_comparisons_and_one_that_refuses_counting_on_its_time(user_module, capsys):
    status, out, err = run_lab(capsys, "run", "sorting", "--preset", "tiny", "--contender", "ins=mine_module:insertion",
                               "--contender", "np=mine_module:via_numpy", "--out", user_module / "out")  # fmt: skip
    assert (status, err) == (0, "")
    results = load_results(user_module / "out" / "results.json")
    experiment = results.experiments[0]
    for shape, count, growth in (("reversed", lambda n: n * (n - 1) // 2, "x2"), ("sorted", lambda n: n - 1, "x")):
        series = experiment.find("ins", shape)
        assert [p.counts["comparisons"] for p in series.counted_points] == [count(n) for n in (64, 128, 256)]
        assert (series.verdict.basis, series.verdict.models) == ("comparisons", (growth,))
    assert {s.verdict.basis for e in results.experiments for s in e.series if s.label == "np"} == {"time"}
    refused = [note for e in results.experiments for note in e.notes if note.startswith("np: ")]
    assert len(refused) == len(results.experiments) and all("cannot be counted" in note for note in refused)
    assert "comparisons per element" in out and "ins, reversed" in out


@pytest.mark.parametrize(
    "family, function, status, message",
    [
        ("sorting", "reversed_sort", 2, "mine and FIRST disagree on sorting vector_int, random, n = 64"),
        ("graph", "heaviest_tree", 2, "mine and Kruskal disagree on graph, sparse random"),
        ("knapsack", "greedy_by_value", 2, "mine and exact disagree on knapsack exact"),
        ("sorting", "fails_past_64", 0, "mine raised ValueError: too long (on sorting vector_int, random, n = 128)"),
    ],
)
def test_your_contender_is_checked_before_it_is_timed(family, function, status, message, user_module, capsys):
    code, out, err = run_lab(capsys, "run", family, "--preset", "tiny", "--contender", f"mine=mine_module:{function}",
                             "--out", user_module / "out")  # fmt: skip
    assert code == status
    if status:
        assert err.startswith(f"quorvil-lab: error: {message}") and err.count("\n") == 1
    else:
        results = load_results(user_module / "out" / "results.json")
        assert any(message in note for e in results.experiments for note in e.notes)
        # Dropped after one size, it is ranked against nothing; the peers that were not dropped still are.
        assert not any("mine" in finding.text for finding in results.findings)
        assert any(LIST_SORT in finding.text for finding in results.findings)


EXPECTED_HASH = "expected an int from 0 to 2^64 - 1, the same for the same key every time"


@pytest.mark.parametrize(
    "argv, message",
    [
        (["run", "hashing", "--hash", "mine=mine_module:negative_hash"], "hash 'mine' returned -1 for the key "),
        (["run", "hashing", "--hash", "mine=mine_module:text_hash"], "hash 'mine' returned 'x' for the key "),
        (["run", "hashing", "--hash", "mine=mine_module:raising_hash"], "hash 'mine' raised KeyError: "),
        (["run", "hashing", "--hash", "mine=mine_module:changing_hash"], "hash 'mine' gave 0 and then 1 for the key "),
        (["animate", "hashing", "--hash", "mine_module:negative_hash"], "hash 'mine_module:negative_hash' returned -1"),
        (["animate", "hashing", "--hash", "mine_module:raising_hash"], "hash 'mine_module:raising_hash' raised KeyError"),
        (["animate", "hashing", "--hash", "mine_module:changing_hash"], "hash 'mine_module:changing_hash' gave 0 and"),
        (["run", "sorting", "--contender", "mine=exits_module:f"],
         "cannot import 'exits_module': it called sys.exit('not as a module') while loading; expected a module that "
         "defines 'f'"),
        (["run", "hashing", "--hash", "mine=exits_module:f"], "cannot import 'exits_module': it called sys.exit("),
        (["animate", "hashing", "--hash", "exits_module:f"], "cannot import 'exits_module': it called sys.exit("),
        (["run", "sorting", "--contender", "mine=mine_module:five"],
         "your contender 'mine' returned 5 on sorting vector_int, random, n = 64; expected the list sorted, or None "
         "after sorting it in place"),
        (["run", "sorting", "--contender", "mine=mine_module:raises"],
         "your contender 'mine' raised ValueError: not today on sorting vector_int, random, n = 64; expected"),
        (["run", "sorting", "--contender", "mine=mine_module:works_once"],
         "your contender 'mine' raised RuntimeError: only once on sorting vector_int, random, n = 64, after a first "
         "run that worked"),
        (["run", "graph", "--contender", "mine=mine_module:text"],
         "your contender 'mine' returned 'x' on graph, sparse random, E ≈ 40; expected the forest's edges"),
        (["run", "knapsack", "--contender", "mine=mine_module:five"],
         "your contender 'mine' returned 5 on knapsack exact, uncorrelated, n = 8; expected (value, indices"),
        (["run", "graph", "--contender", "mine=mine_module:agreeable_tree"],
         "mine and Kruskal disagree on graph, sparse random, E ≈ 40: mine gave 0, Kruskal gave "),
        (["run", "graph", "--contender", "mine=mine_module:interrupting"],
         "your contender 'mine' raised KeyboardInterrupt on graph, sparse random, E ≈ 40; expected"),
        (["run", "hashing", "--hash", "mine=mine_module:interrupting"], "hash 'mine' raised KeyboardInterrupt on the key"),
        (["run", "hashing", "--hash", "mine=mine_module:fickle_hash"],
         "the open addressing table with the hash 'mine' got "),
        (["animate", "hashing", "--hash", "mine_module:fickle_hash"], "hash 'mine_module:fickle_hash' gave "),
    ],
)  # fmt: skip
def test_bad_code_of_yours_gives_one_line_that_names_it(argv, message, user_module, capsys):
    status, _, err = run_lab(capsys, *argv, "--preset" if argv[0] == "run" else "--n", "tiny" if argv[0] == "run" else 8,
                             "--out", user_module / "out.html")  # fmt: skip
    assert status == 2 and err.count("\n") == 1 and err.startswith("quorvil-lab: error: ")
    assert message in err and ("hash" not in message or EXPECTED_HASH in err)
    assert "pybind11" not in err and "Unable to cast" not in err


@pytest.mark.parametrize(
    "argv, message",
    [
        (["sorting", "--contender", "mine=mine_module:quicksort", "--contender", "mine=mine_module:in_place"],
         "--contender 'mine' is given twice; give each its own name"),
        (["hashing", "--hash", "mine=mine_module:h", "--hash", "mine=mine_module:h"], "--hash 'mine' is given twice"),
        (["sorting", "--contender", "FIRST=mine_module:quicksort"],
         "contender name 'FIRST' clashes with sorting's own 'FIRST'; choose another name"),
        (["sorting", "--contender", "sorted()=mine_module:quicksort"], "clashes with sorting's own 'sorted()'"),
        (["graph", "--contender", "Prim=mine_module:heaviest_tree"], "clashes with graph's own 'Prim'"),
        (["knapsack", "--contender", "greedy=mine_module:greedy_by_value"], "clashes with knapsack's own 'greedy'"),
        (["hashing", "--hash", "identity=mine_module:h"], "hash name 'identity' clashes with hashing's own 'identity'"),
    ],
)  # fmt: skip
def test_clashing_names_are_refused_before_anything_runs(argv, message, user_module, capsys):
    status, out, err = run_lab(capsys, "run", *argv, "--preset", "tiny", "--out", user_module / "out")
    assert (status, out) == (2, "")
    assert err.startswith("quorvil-lab: error: ") and message in err and err.count("\n") == 1
    assert not (user_module / "out").exists()


def test_your_hash_goes_through_both_tables(user_module, capsys):
    status, _, err = run_lab(capsys, "run", "hashing", "--preset", "tiny", "--hash", "mine=mine_module:h",
                             "--out", user_module / "out")  # fmt: skip
    assert (status, err) == (0, "")
    labels = {s.label for e in load_results(user_module / "out" / "results.json").experiments for s in e.series}
    assert {"open addressing · mine", "chaining · mine"} <= labels


@pytest.mark.parametrize(
    "argv, message",
    [
        (["--contender", "mine"], "expected NAME=MODULE:FUNCTION, not 'mine'"),
        (["--contender", "mine=no_such_module:f"], "cannot import 'no_such_module'"),
        (["--contender", "mine=mine_module:nothing"], "'mine_module' has no function 'nothing'"),
        (["sorting", "graph", "--contender", "mine=mine_module:quicksort"], "--contender needs exactly one family"),
    ],
)
def test_bad_contenders_give_one_line_and_status_2(argv, message, user_module, capsys):
    status, out, err = run_lab(capsys, "run", *argv, "--preset", "tiny", "--out", user_module / "out")
    assert status == 2 and err.count("\n") == 1 and message in err


def test_findings_rank_only_peers_measured_like_what_they_are_compared_with():
    from quorvil_lab.analysis import findings
    from quorvil_lab.results import SECONDS, Experiment, Point, Results, Series

    def series(label, source, sizes, per_element, dropped=None):
        points = [Point(n, [n * per_element] * 3) for n in sizes]
        return Series(label, "random", "n", SECONDS, source, points=points, dropped=dropped)

    experiment = Experiment("sorting-vector_int", "sorting", "sorting", "", {"container": "vector_int"}, family_record=FAMILIES["sorting"], series=[
        series("FIRST", "quorvil", [64, 128, 256], 1e-8),
        series("late", "yours", [256], 4e-8),  # one point beside three
        series("cut short", "peer", [64, 128], 2e-8),  # every size up to where it stopped
        series("boom", "yours", [64, 128], 3e-8, dropped="boom raised ValueError: no (on n = 256)"),
    ])  # fmt: skip
    lines = findings(Results(1, "tiny", 1, 1.0, ["sorting"], {}, experiments=[experiment]))
    assert [line.text for line in lines] == [
        "On random vector_int at n = 128, FIRST (1.28 µs) is 2.0× faster than cut short (2.56 µs; ratio 0.5, 95% "
        "interval 0.5 to 0.5)."
    ]
    assert [(line.family, line.shape, line.headline) for line in lines] == [("sorting", "gap", True)]


@pytest.mark.parametrize("family", ["sorting", "hashing", "graph", "knapsack"])
def test_a_series_growth_reads_the_same_in_its_legend_table_findings_and_notebook(family):
    from quorvil_lab.report import experiment_notebook_html, tables

    results = run([family], TINY, 4)
    for experiment in results.experiments:
        drawn = [fig for _, fig in figures(experiment)]
        panels = [(ax.get_title(), [t.get_text() for t in ax.get_legend().get_texts()])
                  for fig in drawn for ax in fig.axes if ax.get_legend()]  # fmt: skip
        legends = [text for _, texts in panels for text in texts]
        legends += [t.get_text() for fig in drawn for legend in fig.legends for t in legend.get_texts()]
        rows = [row for table in tables(experiment) for row in table.rows]
        page = experiment_notebook_html(experiment, plots=False)
        for series in (s for s in experiment.series if s.verdict):
            words = series.verdict.growth(series.x_name)
            assert words in repr(series) and html.escape(words) in page, series.title
            assert any(series.label in row[0] and series.group in " ".join(row) and words in row for row in rows)
            for group, texts in panels:  # a panel per group, each entry its label and its growth
                own = [text for text in texts if text.startswith(f"{series.label}: ")]
                assert group != series.group or own in ([], [f"{series.label}: {words}"]), (group, own)
            if any(" (slope" in text for text in legends) and series.source == "quorvil":
                assert any(words in text for text in legends), series.title  # a legend over every class
            for finding in results.findings:
                assert series.title not in finding.text or words in finding.text, finding.text


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: run(["nosuch"], TINY), ValueError, "unknown family 'nosuch'; choose from sorting, hashing, graph, knapsack"),
        (lambda: run([3], TINY), TypeError, "a family is named by a str, not 3"),
        (lambda: run(3, TINY), TypeError, "families are a family's name or a list of names, not 3"),
        (lambda: run("sorting", "huge"), ValueError, "unknown preset 'huge'; choose from quick, standard, full"),
        (lambda: run("sorting", TINY, repeats=0), ValueError, "repeats: must be a whole number of 1 or more, not 0"),
        (lambda: run("sorting", TINY, repeats=2.0), TypeError, "repeats: must be a whole number of 1 or more, not 2.0"),
        (lambda: run(["sorting", "graph"], TINY, contenders={"mine": sorted}), ValueError,
         "contenders needs exactly one family of sorting, graph, knapsack: what it takes differs by family"),
        (lambda: run("sorting", TINY, contenders={"FIRST": sorted}), ValueError,
         "contender name 'FIRST' clashes with sorting's own 'FIRST'; choose another name"),
        (lambda: run("sorting", TINY, contenders={"mine": "sorted"}), TypeError, "contender 'mine' is 'sorted', not a"),
        (lambda: run("hashing", TINY, hashes={"identity": abs}), ValueError, "hash name 'identity' clashes"),
        (lambda: run("hashing", TINY, hashes={"mine": lambda key: -1}), ValueError, "hash 'mine' returned -1 for the"),
        (lambda: sorting_family.run(TINY, 1, user_functions={"numpy.sort": sorted}), ValueError,
         "clashes with sorting's own"),
        (lambda: FAMILIES["sorting"].trace.record([2, 1], "FIRST", -1), ValueError,
         "seed: must be a whole number from 0 to 4294967295, not -1"),
        (lambda: FAMILIES["sorting"].trace.record([2, 2**31], "FIRST"), ValueError, "values must be from -2147483648 to"),
        (lambda: FAMILIES["sorting"].trace.record([2, "1"], "FIRST"), TypeError, "values must be ints, not '1'"),
        (lambda: FAMILIES["sorting"].trace.record([2, 1], "NOPE"), ValueError, "unknown pivot strategy 'NOPE'; choose"),
        (lambda: FAMILIES["graph"].trace.record("boruvka", 2, []), ValueError, "unknown algorithm 'boruvka'; choose"),
        (lambda: run("sorting", TINY, seed="7"), InputTypeError, "seed: must be a whole number, not '7'"),
        (lambda: run("sorting", TINY, seed=1.5), InputTypeError, "seed: must be a whole number, not 1.5"),
        (lambda: run("sorting", TINY, seed=None), InputTypeError, "seed: must be a whole number, not None"),
        (lambda: run("sorting", TINY, seed=[1]), InputTypeError, "seed: must be a whole number, not [1]"),
        (lambda: run("sorting", TINY, repeats="3"), InputTypeError, "repeats: must be a whole number of 1 or more, "
         "not '3'"),
        (lambda: run(["sorting", "graph"], TINY, contenders=[sorted]), InputTypeError,
         "contender functions of yours must be a mapping of names to functions, not [<built-in function sorted>]"),
        (lambda: run("hashing", TINY, hashes=[abs]), InputTypeError, "hash functions of yours must be a mapping"),
        (lambda: sorting_family.run(TINY, 1, user_functions=[sorted]), InputTypeError,
         "contender functions of yours must be"),
        (lambda: load_results(3), InputTypeError, "a results file must be a path, not 3"),
        (lambda: write_report("results.json", "out"), InputTypeError, "write_report's results must be Results, not str"),
        (lambda: write_comparison(None, "out"), InputTypeError,
         "write_comparison's comparison must be Comparison, not NoneType"),
        (lambda: compare_runs(1, 2), InputTypeError, "compare_runs' base must be Results, not int"),
        (lambda: verdict(None), InputTypeError, "verdict's series must be Series, not NoneType"),
        (lambda: figures(None), InputTypeError, "figures' experiment must be Experiment, not NoneType"),
    ],
)  # fmt: skip
def test_the_library_refuses_what_the_command_line_refuses_in_its_words(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()


@pytest.mark.parametrize(
    "change, error, words",
    [
        ({"repeats": 0}, InputError, "preset repeats: must be a whole number of 1 or more, not 0"),
        ({"repeats": 2.0}, InputTypeError, "preset repeats: must be a whole number of 1 or more, not 2.0"),
        ({"budget_seconds": math.nan}, InputError, "preset budget_seconds: must be a finite number of 0 or more, "
         "not nan"),
        ({"budget_seconds": math.inf}, InputError, "preset budget_seconds: must be a finite number of 0 or more"),
        ({"budget_seconds": -0.5}, InputError, "preset budget_seconds: must be a finite number of 0 or more"),
        ({"budget_seconds": "1"}, InputTypeError, "preset budget_seconds: must be a finite number of 0 or more"),
        ({"sort_sizes": (64, -128)}, InputError, "preset sort_sizes: must be a whole number of 1 or more, not -128"),
        ({"sort_sizes": ()}, InputTypeError, "preset sort_sizes: must be a list of sizes, not ()"),
        ({"sort_sizes": 64}, InputTypeError, "preset sort_sizes: must be a list of sizes, not 64"),
        ({"graph_edges": (40.0, 80)}, InputTypeError, "preset graph_edges: must be a whole number of 1 or more"),
        ({"hash_slots": 0}, InputError, "preset hash_slots: must be a whole number of 1 or more, not 0"),
        ({"hash_loads": (0.5, 1.0)}, InputError, "preset hash_loads: must be fractions above 0 and below 1, not 1.0"),
        ({"hash_loads": (0.0,)}, InputError, "preset hash_loads: must be fractions above 0 and below 1, not 0.0"),
        ({"hash_slots": 8}, InputError, "preset hash_slots: a table of 8 slots holds no key at load factor 0.1; give"),
        ({"hash_slots": 1, "hash_loads": (0.5,)}, InputError, "preset hash_slots: a table of 1 slot holds no key"),
        ({"quality_instances": (3,)}, InputTypeError, "preset quality_instances: must be a whole number of 1 or more"),
        ({"name": None}, InputTypeError, "preset name: must be text, not None"),
        ({"colour": "blue"}, InputError, "preset sizes of sorting: unexpected colour"),
    ],
)  # fmt: skip
def test_a_preset_of_yours_is_refused_before_anything_is_measured_in_the_same_words(
    change, error, words, tmp_path, capsys, monkeypatch
):
    # A family's field is changed under its family's name, and that family is run.
    owner = next((family for family, fields in TINY.sizes.items() if set(change) <= set(fields)), "sorting")
    shared = {
        name: value for name, value in change.items() if name in ("name", "description", "repeats", "budget_seconds")
    }
    sizes = TINY.sizes | {owner: {**TINY.sizes[owner], **{k: v for k, v in change.items() if k not in shared}}}
    bad = dataclasses.replace(TINY, **shared, sizes=sizes)
    with pytest.raises(error, match=re.escape(words)):
        run(owner, bad)
    monkeypatch.setitem(runner.PRESETS, "tiny", bad)
    status, out, err = run_lab(capsys, "run", owner, "--preset", "tiny", "--out", tmp_path)
    assert (status, out) == (2, "") and err.startswith(f"quorvil-lab: error: {words}") and err.count("\n") == 1


def test_a_family_named_alone_runs_and_every_family_run_returns_verdicts():
    results = run("graph", TINY, 3)
    # Findings about peers need the peers installed; the verdicts of quorvil's own series do not.
    assert results.families == ["graph"] and all(
        s.verdict for e in results.experiments for s in e.series if s.source == "quorvil"
    )
    [experiment] = sorting_family.run(TINY, 1, containers=["vector_int"], shapes=["sorted"])
    assert [s.verdict for s in experiment.series] == [verdict(s) for s in experiment.series]
    assert experiment.find("FIRST", "sorted").verdict.models == ("x2",)


def test_dir_shows_the_api_and_every_name_in_it_loads():
    import quorvil_lab

    assert dir(quorvil_lab) == sorted(quorvil_lab.__all__)
    assert {"run", "verdict", "load_results", "InputError"} <= set(dir(quorvil_lab))
    for name in dir(quorvil_lab):
        getattr(quorvil_lab, name)  # loads from its home module, or raises AttributeError


def kruskal(vertices, edges):
    """The weight of a minimum spanning forest, by quorvil's Kruskal on a graph built from the edges."""
    from quorvil_lab.families.graph.measure import add_edges, forest_weight

    graph = quorvil.graph.Graph()
    for vertex in range(vertices):
        graph.add_vertex(vertex)
    return forest_weight(quorvil.graph.kruskal(add_edges(graph, edges))[0])


def test_a_spanning_tree_of_yours_is_never_judged_below_the_edges_it_reads():
    """A spanning tree reads every edge: its verdict offers nothing below E, yours as well as ours."""
    measured = run("graph", TINY, 3, contenders={"mine": kruskal})
    [user_series, *_] = [s for e in measured.experiments for s in e.series if s.label == "mine" and s.verdict]
    assert user_series.params["floor"] == "x" and set(user_series.verdict.models) <= {"x", "xlogx", "x2", "x3"}


def test_headlines_take_the_heaviest_of_every_shape_before_the_second_of_any():
    from quorvil_lab.analysis import HEADLINES, SHAPE_HEADLINES, choose_headlines
    from quorvil_lab.results import Finding

    found = [Finding(f"gap {k}", "sorting", "gap", 0.5 + k / 100) for k in range(12)]
    found += [Finding("quadratic", "sorting", "quadratic", 1.0), Finding("flat", "hashing", "growth", 0.0),
              Finding("clusters", "hashing", "clusters", 0.7), Finding("worst", "knapsack", "quality", 0.8)]  # fmt: skip
    chosen = choose_headlines(found)
    heads = [one.text for one in chosen if one.headline]
    assert heads == ["quadratic", "worst", "clusters", "gap 11", "gap 10"]
    assert len(heads) <= HEADLINES and max(heads.count(f"gap {k}") for k in range(12)) <= SHAPE_HEADLINES
    assert [one.text for one in chosen[len(heads) :]] == [f"gap {k}" for k in range(10)] + ["flat"]
    many = [Finding(f"{shape} {k}", "f", shape, 1.0) for shape in "abcdefghij" for k in range(2)]
    assert sum(one.headline for one in choose_headlines(many)) == HEADLINES


def test_the_page_opens_on_the_headlines_then_each_familys_findings_under_its_heading(tmp_path):
    results = run(["sorting", "hashing"], TINY, 2)
    page = (write_report(results, tmp_path).index).read_text()
    findings = page[page.index("<h2>Findings</h2>") : page.index("<dl>")]
    headlines = re.findall(r"<li>(.*?)</li>", findings.split("</ul>")[0])
    assert 0 < len(headlines) <= 8 and page.index("<h2>Findings</h2>") < page.index("<dl>")
    for finding in results.findings:
        shown = html.escape(finding.text)
        if finding.headline:
            assert shown in headlines
        else:
            heading = findings.index(f"<h3>More on {finding.family}</h3>")
            later = [findings.find("<h3>", heading + 1), len(findings)]
            assert heading < findings.index(shown) < min(i for i in later if i > 0)
    # Every word the page explains links to the site's explanation of it.
    assert all(f"reading-a-report.html#{anchor}'" in page for anchor in REPORT_TERMS.values())
