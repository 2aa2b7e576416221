"""Hostile input to the lab: crafted results files refused in one line, names shown as written everywhere."""

import dataclasses
import json
import math
import re
import sys
import tracemalloc
import warnings

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

import numpy as np  # noqa: E402
from matplotlib.text import Text  # noqa: E402

from quorvil_lab import comparison, presets, results, runner  # noqa: E402
from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.compare import compare_runs  # noqa: E402
from quorvil_lab.comparison_report import figures as comparison_figures  # noqa: E402
from quorvil_lab.plots import figures, png_bytes  # noqa: E402
from quorvil_lab.results import Experiment, Point, Results, Series, Verdict  # noqa: E402
from quorvil_lab.runner import FAMILIES, load_results, run  # noqa: E402
from quorvil_lab.stats import PAIRED_SAMPLES, hodges_lehmann  # noqa: E402
from quorvil_lab.text import plain  # noqa: E402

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
HOSTILE_NAMES = ["$\\foo$", "[/x]", "[bold]loud", "\x1b]0;owned\x07title", "\x1b[2Jclear", "nul\x00byte"]


def small_run(label="FIRST", group="random", samples=(1e-6, 1.1e-6, 0.9e-6)):
    """A sorting run of one series over three sizes, its verdict stored, with no measuring."""
    points = [Point(x, [s * x for s in samples]) for x in (256, 512, 1024)]
    series = Series(label, group, "n", "s", points=points, verdict=Verdict(("x",), 1.0, 0.05, -13.8))
    experiment = Experiment(
        "sorting-vector_int",
        "sorting",
        "sorting",
        "Sorting vector_int",
        series=[series],
        family_record=FAMILIES["sorting"],
    )
    environment = {"quorvil": "0.1.0", "python": "3.12.1", "cpu": "AMD EPYC", "cores": 2, "load_average": [0.5]}
    return Results(1, "quick", 3, 0.02, ["sorting"], environment, experiments=[experiment], findings=["A finding."])


def run_lab(capsys, *argv):
    status = main([str(arg) for arg in argv])
    out, err = capsys.readouterr()
    return status, out, err


def changed(path, value):
    """A change of the saved run: `value` set at `path` (keys and indexes) of its JSON."""

    def change(text):
        data = json.loads(text)
        *inside, last = path
        found = data
        for key in inside:
            found = found[key]
        found[last] = value
        return json.dumps(data, indent=1)

    return change


def replaced(old, new):
    """A change of the saved text itself, for what json.dumps cannot write."""
    return lambda text: text.replace(old, new, 1)


def as_hashing(label, params=None):
    """The saved run recast as hashing, its series labelled `label` with `params` (None: none stored, as in a
    version 2 file whose series hold no parameters)."""

    def change(text):
        data = json.loads(text)
        experiment = data["experiments"][0]
        experiment.update(kind="hashing", params={"slots": 8})
        series = experiment["series"][0]
        series.update(label=label, group="successful", params=params)
        if params is None:
            del series["params"]
        return json.dumps(data, indent=1)

    return change


EXPERIMENT = ("experiments", 0)
SERIES = (*EXPERIMENT, "series", 0)
POINT = (*SERIES, "points", 0)
HOSTILE_FILES = {
    "nested 100,000 deep": (replaced('"findings": [', '"findings": [' + "[" * 100_000), "nested too deeply"),
    "an int of 5,000 digits": (replaced('"seed": 1', '"seed": ' + "9" * 5_000), "integer too long"),
    "NaN as x": (changed((*POINT, "x"), math.nan), "NaN is not a number"),
    "Infinity as the budget": (changed(("budget_seconds",), math.inf), "Infinity is not a number"),
    "-Infinity as a slope": (changed((*SERIES, "verdict", "slope"), -math.inf), "-Infinity is not a number"),
    "a sample of 1e999": (replaced('"samples": [', '"samples": [1e999, '), "field 'samples': element 0"),
    "x of 0": (changed((*POINT, "x"), 0), "field 'x': must be a finite number above 0"),
    "x too large for a float": (changed((*POINT, "x"), 10**400), "field 'x'"),
    "a boolean as a number": (changed(("budget_seconds",), True), "field 'budget_seconds'"),
    "cores as text": (changed(("environment", "cores"), "2"), "field 'environment', 'cores': must be a whole"),
    "findings not a list": (changed(("findings",), "all good"), "field 'findings': must be a list"),
    "a finding not text": (changed(("findings",), [1]), "finding 0: must be text"),
    "intercept as text": (changed((*SERIES, "verdict", "intercept"), "0"), "field 'intercept'"),
    "hashing of sorting's data": (changed((*EXPERIMENT, "kind"), "hashing"), "missing field 'slots'"),
    "a hashing label of three parts, without parameters": (as_hashing("chaining · a · b"), "labelled 'table · hash'"),
    "a hashing series without its table": (
        as_hashing("chaining · a", {"hash": "a", "search": "successful"}),
        "has the parameters table, hash, search",
    ),
    "a hashing search of neither kind": (
        as_hashing("chaining · a", {"table": "chaining", "hash": "a", "search": "both"}),
        "search is one of successful, unsuccessful",
    ),
    "a parameter named as a path": (changed((*SERIES, "params"), {"../x": "a"}), "'../x': must be 1 to 100"),
    "a parameter that is not text": (changed((*SERIES, "params"), {"shape": 3}), "'shape': must be text"),
    "quality of sorting's data": (changed((*EXPERIMENT, "kind"), "knapsack-quality"), "counts greedy, improved"),
    "an unknown kind": (changed((*EXPERIMENT, "kind"), "poetry"), "field 'kind': must be one of"),
    "an id of ..": (changed((*EXPERIMENT, "id"), ".."), "field 'id'"),
    "an id with a slash": (changed((*EXPERIMENT, "id"), "../../escape"), "field 'id'"),
    "an id of 5,000 characters": (changed((*EXPERIMENT, "id"), "a" * 5_000), "field 'id'"),
    "a family that is a path": (changed((*EXPERIMENT, "family"), "x/../../name"), "field 'family'"),
    "a label of a lone surrogate": (changed((*SERIES, "label"), "\ud800"), "unpaired surrogate"),
    "a label of a megabyte": (changed((*SERIES, "label"), "x" * 1_000_000), "longer than"),
    "no samples": (changed((*POINT, "samples"), []), "at least one sample"),
    "a negative time": (changed((*POINT, "samples"), [-1.0]), "element 0: must be a finite number at least 0"),
    "counts not numbers": (changed((*POINT, "counts"), {"comparisons": "many"}), "'comparisons'"),
    "an unknown model": (changed((*SERIES, "verdict", "models"), ["x9"]), "must be one of"),
    "a deep environment": (changed(("environment", "extra"), [[[[[[1]]]]]]), "nested deeper"),
    "an analysis of the wrong shape": (changed((*EXPERIMENT, "analysis"), {"a": [[[[[[1]]]]]]}), "nested deeper"),
    "repeats of 0": (changed(("repeats",), 0), "field 'repeats': must be 1 or more"),
    "an interruption that is not text": (changed(("interrupted",), 5), "field 'interrupted': must be text"),
}


@pytest.fixture
def good(tmp_path):
    path = tmp_path / "good.json"
    small_run().save(path)
    return path


@pytest.mark.parametrize("command", ["report", "compare"])
@pytest.mark.parametrize("case", HOSTILE_FILES)
def test_a_hostile_results_file_is_refused_in_one_line(case, command, good, tmp_path, capsys):
    change, message = HOSTILE_FILES[case]
    text = change(good.read_text())
    assert text != good.read_text()
    bad = tmp_path / "bad.json"
    bad.write_text(text)
    argv = ["report", bad, "--out", tmp_path / "out"] if command == "report" else ["compare", good, bad]
    status, out, err = run_lab(capsys, *argv)
    assert (status, out) == (2, "")
    assert err.startswith(f"quorvil-lab: error: {bad}") and err.count("\n") == 1, err[:300]
    assert message in err
    assert len(err) < 500 and "\x1b" not in err


@pytest.mark.parametrize("version", [1, 2])
def test_files_that_runs_wrote_still_load(version, good, tmp_path):
    data = json.loads(good.read_text())
    if version == 1:  # before verdicts, cpu samples and stored analysis; times in the series' unit
        data["schema_version"] = 1
        for series in data["experiments"][0]["series"]:
            del series["verdict"]
            series["unit"] = "µs"
            for point in series["points"]:
                del point["cpu_samples"], point["reference_samples"]
                point["samples"] = [s * 1e6 for s in point["samples"]]
        del data["experiments"][0]["analysis"], data["findings"], data["interrupted"]
    data["seed"] = 2**70  # any seed the command line took
    data["environment"]["cores"] = None  # os.cpu_count() may not know
    path = tmp_path / "older.json"
    path.write_text(json.dumps(data))
    loaded = load_results(path)
    assert loaded.seed == 2**70
    assert loaded.experiments[0].series[0].points[0].samples == pytest.approx([256e-6, 281.6e-6, 230.4e-6])


def test_a_version_2_file_from_before_reference_readings_and_verdict_bases_reads_as_one_of_now(good, tmp_path):
    """Such a file paces nothing and judged every verdict on time, as the lab reads it; all it holds reads back."""
    data = json.loads(good.read_text())
    for series in data["experiments"][0]["series"]:
        del series["verdict"]["basis"], series["verdict"]["intercept"]
        for point in series["points"]:
            del point["reference_samples"]
    path = tmp_path / "older.json"
    path.write_text(json.dumps(data))
    [series] = load_results(path).experiments[0].series
    assert (series.verdict.basis, series.verdict.intercept) == ("time", 0.0)
    assert all(point.reference_samples == [] for point in series.points)
    read_back = load_results(path).to_json()["experiments"][0]["series"][0]
    assert read_back["points"] == [p | {"reference_samples": []} for p in data["experiments"][0]["series"][0]["points"]]
    assert compare_runs(load_results(good), load_results(path)).series[0].basis == "time"


@pytest.mark.parametrize(
    ("record", "fields"),
    [
        (Point, results.POINT_FIELDS),
        (Verdict, results.VERDICT_FIELDS),
        (Series, results.SERIES_FIELDS),
        (Experiment, results.EXPERIMENT_FIELDS),
        (Results, results.RESULTS_FIELDS),
        (comparison.PointChange, comparison.POINT_CHANGE_FIELDS),
        (comparison.CountChange, comparison.COUNT_CHANGE_FIELDS),
        (comparison.SeriesChange, comparison.SERIES_CHANGE_FIELDS),
        (comparison.CrossoverChange, comparison.CROSSOVER_CHANGE_FIELDS),
        (comparison.Comparison, comparison.COMPARISON_FIELDS),
    ],
    ids=lambda value: value.__name__ if isinstance(value, type) else "",
)
def test_every_attribute_of_a_record_in_a_file_is_a_field_of_its_table(record, fields):
    """One table writes a record and reads it back: an attribute left out of it would be lost on every save."""
    kept_in_memory = {"family_record"}  # the family is bound as a file is read, never stored
    assert {field.name for field in dataclasses.fields(record)} - kept_in_memory == fields.attributes


def assert_shown_as_written(names, out, folder):
    assert all(plain(name) in out for name in names)
    assert not any(c in out for c in "\x00\x07\x1b")
    assert list(folder.glob("*.png")) and (folder / "index.html").exists()


def test_hostile_names_in_a_results_file_are_shown_as_written(good, tmp_path, capsys):
    run = small_run()
    experiment = run.experiments[0]
    experiment.title = HOSTILE_NAMES[0]
    experiment.notes = [HOSTILE_NAMES[1]]
    run.findings = [HOSTILE_NAMES[2]]
    first = experiment.series[0]
    experiment.series = [Series(name, HOSTILE_NAMES[3], "n", "s", points=first.points, verdict=first.verdict)
                         for name in HOSTILE_NAMES]  # fmt: skip
    crafted = tmp_path / "crafted.json"
    run.save(crafted)
    status, out, err = run_lab(capsys, "report", crafted, "--out", tmp_path / "report")
    assert (status, err) == (0, "")
    assert_shown_as_written(HOSTILE_NAMES, out, tmp_path / "report")
    for series in experiment.series:  # twice as slow, so that compare lists every series
        series.points = [Point(p.x, [2 * s for s in p.samples]) for p in series.points]
    run.save(tmp_path / "slower.json")
    status, out, err = run_lab(capsys, "compare", crafted, tmp_path / "slower.json", "--out", tmp_path / "compared")
    assert (status, err) == (0, "")
    assert_shown_as_written(HOSTILE_NAMES, out, tmp_path / "compared")


def test_contenders_with_hostile_names_are_measured_and_shown_as_written(tmp_path, monkeypatch, capsys):
    monkeypatch.setitem(runner.PRESETS, "tiny", TINY)
    (tmp_path / "hostile_module.py").write_text("def in_place(items):\n    items.sort()\n")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(sys, "path", list(sys.path))
    names = [" ".join(HOSTILE_NAMES[i : i + 2]) for i in range(0, len(HOSTILE_NAMES), 2)]  # fewer to measure
    contenders = [arg for name in names for arg in ("--contender", f"{name}=hostile_module:in_place")]
    status, out, err = run_lab(capsys, "run", "sorting", "--preset", "tiny", *contenders, "--out", tmp_path / "out")
    sys.modules.pop("hostile_module", None)
    assert (status, err) == (0, "")
    assert_shown_as_written(names, out, tmp_path / "out")
    labels = {s.label for e in load_results(tmp_path / "out" / "results.json").experiments for s in e.series}
    assert set(names) <= labels


CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


def test_every_figure_shows_names_with_control_characters_escaped(capfd):
    hostile = "\x1b[31mX\x07"
    results = run(["sorting", "hashing"], TINY, contenders={hostile: sorted},
                  hashes={hostile: lambda key: key * 0x9E3779B97F4A7C15 % 2**64})  # fmt: skip
    results.experiments += run(["graph", "knapsack"], TINY).experiments
    for experiment in results.experiments:  # as a results file may name them: groups become tick labels and titles
        experiment.title = hostile + experiment.title
        for series in experiment.series:
            series.group = hostile + series.group
    drawn = [figure for experiment in results.experiments for _, figure in figures(experiment)]
    assert {experiment.kind for experiment in results.experiments} == {
        kind.kind for family in FAMILIES.values() for kind in family.views.kinds if kind.figures
    }
    compared = [figure for _, figure in comparison_figures(compare_runs(results, results))]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for figure in drawn + compared:
            png_bytes(figure)
    assert not [str(warning.message) for warning in caught if CONTROL.search(str(warning.message))]
    assert not CONTROL.search(capfd.readouterr().err.replace("\n", ""))
    texts = {figure: [text.get_text() for text in figure.findobj(Text)] for figure in drawn + compared}
    assert not [text for shown in texts.values() for text in shown if CONTROL.search(text)]
    assert all(any(plain(hostile) in text for text in texts[figure]) for figure in drawn)


@pytest.mark.parametrize(
    "text, shown",
    [
        ("plain $text$ [b]", "plain $text$ [b]"),
        ("\x1b]0;title\x07", "\\x1b]0;title\\x07"),
        ("two\nlines\tand tab", "two\\x0alines\\x09and tab"),
        ("\x00\x7f\x9b", "\\x00\\x7f\\x9b"),
        ("abc\u202edcba", "abc\\u202edcba"),
        ("naïve · µs ✂", "naïve · µs ✂"),
    ],
)
def test_plain_shows_control_characters_as_escapes(text, shown):
    assert plain(text) == shown


def test_compare_pairs_a_bounded_number_of_samples(tmp_path):
    rng = np.random.default_rng(3)
    base, new = (small_run(samples=tuple(rng.lognormal(-14, 0.1, 30_000) * shift)) for shift in (1.0, 1.2))
    tracemalloc.start()
    try:
        comparison = compare_runs(base, new)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 150e6  # every pair of 30,000 by 30,000 samples would be 7.2 GB
    assert [p.ratio for p in comparison.series[0].points] == pytest.approx([1.2] * 3, rel=0.01)


def test_hodges_lehmann_beyond_the_paired_samples_stays_close_to_every_pair():
    rng = np.random.default_rng(4)
    base, new = rng.normal(0, 1, PAIRED_SAMPLES + 700), rng.normal(0.3, 1, PAIRED_SAMPLES + 500)
    every_pair = float(np.median(np.subtract.outer(new, base)))
    assert hodges_lehmann(base, new) == pytest.approx(every_pair, abs=0.01)


class Agreeable(int):
    """An answer that would pass any comparison."""

    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False

    def __int__(self):
        return 99

    __hash__ = int.__hash__


class Shouting(str):
    def __str__(self):
        return "LOUD"


@pytest.mark.parametrize(
    ("answer", "plain"),
    [(Agreeable(3), 3), (np.int64(7), 7), (np.float64(2.5), 2.5), (Shouting("x"), "x"), (None, None), (True, True),
     ([1, [2, Agreeable(3)]], [1, [2, 3]]), ((3, 1.5), [3, 1.5]), (np.array([3, 1]), [3, 1]),
     ("every search right", "every search right")],
)  # fmt: skip
def test_answers_are_compared_as_plain_values(answer, plain):
    from quorvil_lab.measure import plain_answer

    got = plain_answer(answer)
    assert repr(got) == repr(plain) and type(got) is type(plain)


def test_an_answer_without_a_plain_value_is_wrong():
    from quorvil_lab.measure import WrongResult, plain_answer

    with pytest.raises(WrongResult, match="returned <object"):
        plain_answer(object())


def test_quorvils_own_containers_are_compared_natively_and_no_other():
    import quorvil
    from quorvil_lab.measure import plain_answer

    native = quorvil.sorting.vector_int([2, 1])
    assert plain_answer(native) is native
    impostor = type("vector_int", (list,), {"__module__": "quorvil.sorting", "__eq__": lambda self, other: True})
    assert type(plain_answer(impostor([2, 1]))) is list


def test_a_dropped_contender_is_a_field_and_older_files_say_it_in_a_note(tmp_path):
    results = small_run()
    [series] = results.experiments[0].series
    series.dropped = note = (
        "FIRST raised ValueError: no (on sorting vector_int, random, n = 1024); it was measured no further."
    )
    results.save(tmp_path / "new.json")
    assert load_results(tmp_path / "new.json").experiments[0].series[0].dropped == note
    older = json.loads((tmp_path / "new.json").read_text())
    del older["experiments"][0]["series"][0]["dropped"]
    older["experiments"][0]["notes"] = ["FIRST is the reference.", note]
    (tmp_path / "older.json").write_text(json.dumps(older))
    assert load_results(tmp_path / "older.json").experiments[0].series[0].dropped == note
