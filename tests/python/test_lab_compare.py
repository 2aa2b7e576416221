"""Comparing two runs: the rule on synthetic runs, comparison.json, the command line and the notebook view."""

import base64
import copy
import dataclasses
import json
import math
import re

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

import numpy as np  # noqa: E402
from hypothesis import assume, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.compare import compare_runs  # noqa: E402
from quorvil_lab.comparison import CANNOT_TELL, Comparison, describe_count  # noqa: E402
from quorvil_lab.comparison_report import counts_table, summary_table  # noqa: E402
from quorvil_lab.errors import SchemaError  # noqa: E402
from quorvil_lab.measure import REFERENCE_READING  # noqa: E402
from quorvil_lab.results import Experiment, Point, Results, Series, Verdict  # noqa: E402
from quorvil_lab.runner import FAMILIES  # noqa: E402
from quorvil_lab.stats import benjamini_hochberg, student_p, student_quantile  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SIZES = [256 * 2**k for k in range(8)]
ENVIRONMENT = {"quorvil": "0.1.0", "python": "3.12.1", "platform": "Linux", "cpu": "AMD EPYC", "cores": 2,
               "load_average": [0.5, 0.5, 0.5]}  # fmt: skip
DETERMINISTIC = settings(derandomize=True, max_examples=15, deadline=None)


def synthetic(seed, noise=0.05, experiments=3, series=4, repeats=3, unit="µs", drift=0.0):
    """A run of n log n series whose repeats scatter by `noise` (σ of log time), plus one series that is no time.

    With `drift`, a busy machine: each experiment, and each series less so, runs slower or faster as a whole
    (σ of log time `drift` and `drift`/4).
    """
    rng = np.random.default_rng(seed)
    scale = {"µs": 1e6, "ns": 1e9}[unit]
    found = []
    for e in range(experiments):
        experiment = Experiment(f"e{e}", "sorting", "sorting", f"Experiment {e}", family_record=FAMILIES["sorting"])
        experiment_drift = rng.normal(0, drift)
        for s in range(series):
            level = 1e-8 * (s + 1) * scale * math.exp(experiment_drift + rng.normal(0, drift / 4))
            points = [Point(x, list(level * x * math.log2(x) * np.exp(rng.normal(0, noise, repeats)))) for x in SIZES]
            experiment.series.append(Series(f"pivot {s}", "random", "n", unit, points=points))
        experiment.series.append(Series("greedy / optimum", "random", "instance", "ratio",
                                        points=[Point(1, [rng.uniform(0.5, 1)])]))  # fmt: skip
        found.append(experiment)
    return Results(1, "quick", repeats, 0.02, ["sorting"], dict(ENVIRONMENT), experiments=found)


def scaled(results, factor, where=None):
    """A copy with the samples of one series, (experiment, series), or of every series multiplied by `factor`."""
    changed = copy.deepcopy(results)
    every = [s for e in changed.experiments for s in e.series]
    for series in every if where is None else [changed.experiments[where[0]].series[where[1]]]:
        for point in series.points:
            point.samples = [sample * factor for sample in point.samples]
    return changed


def flagged_among(points):
    """Points reported as a change: "cannot tell" says the noise was too large to report one."""
    return [p for p in points if p.change in ("slower", "faster")]


def flagged(comparison):
    return flagged_among(p for s in comparison.series for p in s.points)


@DETERMINISTIC
@given(seed=st.integers(0, 2**32 - 1), noise=st.sampled_from([0.01, 0.05, 0.2]), drift=st.sampled_from([0, 0.2]))
def test_two_runs_of_the_same_code_flag_at_most_five_percent(seed, noise, drift):
    comparison = compare_runs(synthetic(seed, noise, 6), synthetic(seed + 1, noise, 6, drift=drift))
    points = [p for s in comparison.series for p in s.points]
    assert len(points) == 6 * 4 * len(SIZES)  # the series that is no time is left out
    assert len(flagged(comparison)) <= 0.05 * len(points)


@DETERMINISTIC
@given(seed=st.integers(0, 2**32 - 1), noise=st.sampled_from([0.05, 0.2, 0.4]), factor=st.sampled_from([1, 1.3, 2]))
def test_same_is_said_only_where_the_interval_shown_rules_out_half_again(seed, noise, factor):
    """Whatever its series says: a series that did not change vouches for points near it, not for one whose own
    ratio (or interval) reaches a change of half again."""
    comparison = compare_runs(synthetic(seed, noise), scaled(synthetic(seed + 1, noise), factor, (0, 0)))
    same = [p for s in comparison.series for p in s.points if p.change == "same"]
    assert all(1 / 1.5 < p.low <= p.ratio <= p.high < 1.5 for p in same)


@DETERMINISTIC
@given(
    seed=st.integers(0, 2**32 - 1),
    where=st.tuples(st.integers(0, 2), st.integers(0, 3)),
    case=st.sampled_from([(1.5, "slower"), (1 / 1.5, "faster")]),
    independent=st.booleans(),
    new_unit=st.sampled_from(["µs", "ns"]),
    noise=st.sampled_from([0.05, 0.2]),
)
def test_a_series_scaled_by_half_again_is_flagged_at_every_size(seed, where, case, independent, new_unit, noise):
    """In a copy, or in a run of its own with its own noise, where a 95% interval misses one point in twenty;
    the units of the two runs need not agree. Repeats that scatter by 20% leave three of them unable to
    settle a point alone: the series settles it."""
    assume(not independent or noise == 0.05)
    factor, change = case
    base = synthetic(seed, noise)
    new = scaled(synthetic(seed + 1 if independent else seed, noise, unit=new_unit), factor, where)
    comparison = compare_runs(base, new)
    [target] = [s for s in comparison.series if (s.experiment_id, s.label) == (f"e{where[0]}", f"pivot {where[1]}")]
    assert [p.x for p in target.points] == SIZES
    assert all(p.change == change for p in target.points)
    assert sum(p.low <= factor <= p.high for p in target.points) >= (len(SIZES) if not independent else 6)
    others = [p for s in comparison.series if s is not target for p in s.points]
    assert len(flagged_among(others)) <= 0.05 * len(others)
    if not independent:
        assert all(p.ratio == pytest.approx(factor) for p in target.points)
        assert all(p.ratio == pytest.approx(1) for p in others)
        # Unchanged copies are "same" wherever the interval shown settles it; repeats that scatter by 20% can leave
        # a point's own interval reaching half again, and then it cannot tell.
        assert all(p.change == "same" or (p.change == CANNOT_TELL and (p.low <= 1 / 1.5 or p.high >= 1.5))
                   for p in others)  # fmt: skip
        assert noise > 0.05 or all(p.change == "same" for p in others)


def test_a_change_shared_by_every_series_is_seen():
    """Another machine, twice as fast: the spread of levels is about their median, not about 1."""
    comparison = compare_runs(synthetic(3), scaled(synthetic(4), 0.5))
    points = [p for s in comparison.series for p in s.points]
    assert all(p.change == "faster" for p in points)
    assert sum(p.low <= 0.5 <= p.high for p in points) >= 0.9 * len(points)


def paced_run(seed, machine=0.0, follows=1.0, factor=1.0, where=None, steps=None, spell=None, **shape):
    """A run whose points hold CPU samples and the reference work's, on a machine whose speed moves from point to
    point (σ of log speed `machine`, drawn per point) and from experiment to experiment, and slows by a log speed
    of `spell` = (experiment, series, log speed) while the series of one experiment are measured, one after another.
    The reference slows by the machine's factor f, the algorithms by f**`follows`: pacing takes out all of it at 1,
    part of it else.
    `factor` scales the times of the series `where`; every series counts its comparisons (`steps` changes one)."""
    rng = np.random.default_rng(seed)
    results = synthetic(seed, 0.02, **shape)
    for e, experiment in enumerate(results.experiments):
        shared = rng.normal(0, machine)
        for s, series in enumerate(experiment.series):
            if series.unit != "µs":
                continue
            scale = factor if where == (e, s) else 1.0
            series.unit = "s"
            slow = spell[2] if spell is not None and (e, s) in ((spell[0], i) for i in spell[1]) else 0.0
            for point in series.points:
                speed = math.exp(shared + slow + rng.normal(0, machine))
                point.samples = [v * 1e-6 * scale * speed**follows for v in point.samples]
                point.cpu_samples = list(point.samples)
                point.reference_samples = list(5e-5 * speed * np.exp(rng.normal(0, 0.02, len(point.samples))))
                point.counts = {"comparisons": float(round(point.x * math.log2(point.x)))}
    if steps is not None:
        (e, s), x, count = steps
        point = next(p for p in results.experiments[e].series[s].points if p.x == x)
        point.counts["comparisons"] = count
    return results


def test_a_machine_that_slowed_between_runs_is_paced_out():
    """Times on a machine 30% slower at random, which the reference work slowed alike: compared raw they move, paced
    they do not; one series made 1.5 times slower is flagged at every size, and nothing else."""
    base, new = paced_run(1), paced_run(2, machine=0.3, factor=1.5, where=(1, 2))
    comparison = compare_runs(base, new)
    assert {s.basis for s in comparison.series} == {"paced"}
    target = [s for s in comparison.series if (s.experiment_id, s.label) == ("e1", "pivot 2")]
    assert [p.change for s in target for p in s.points] == ["slower"] * len(SIZES)
    assert not flagged_among(p for s in comparison.series if s not in target for p in s.points)
    assert all(count.change == "same" for s in comparison.series for count in s.counts)


@pytest.mark.parametrize("follows", [0.0, 0.5])
def test_where_pacing_leaves_the_machine_in_the_ratio_it_cannot_tell_and_never_flags(follows):
    """Work that does not slow as the reference does (not at all, or half as much) on a machine whose speed moved by
    half between the runs: the reference tells how far it moved, and the comparison says it cannot tell."""
    comparison = compare_runs(paced_run(1), paced_run(2, machine=0.5, follows=follows))
    points = [p for s in comparison.series for p in s.points]
    assert not flagged_among(points)
    assert sum(p.change == "cannot tell" for p in points) >= 0.5 * len(points)


@pytest.mark.parametrize("seed", range(8))
def test_a_series_slower_in_a_slow_spell_that_pacing_over_corrects_is_flagged(seed):
    """In the new run the machine ran 1.8 times slower while half the series of an experiment were measured, and the
    algorithms slowed by half as much as the reference: pacing makes those series look faster. One of them, made
    1.5 times slower, reads a little slower all the same, which no leftover of pacing explains."""
    base = paced_run(seed, series=8)
    new = paced_run(seed + 1, 0.03, 0.5, 1.5, where=(1, 2), spell=(1, range(1, 5), 0.6), series=8)
    comparison = compare_runs(base, new)
    target = [s for s in comparison.series if (s.experiment_id, s.label) == ("e1", "pivot 2")]
    assert [p.change for s in target for p in s.points] == ["slower"] * len(SIZES)
    assert not flagged_among(p for s in comparison.series if s not in target for p in s.points)


@pytest.mark.parametrize("seed", range(8))
def test_a_whole_experiment_in_a_slow_spell_is_not_called_faster(seed):
    """A whole experiment measured in one slow spell, which pacing over-corrects: its points moved alike, so they
    cannot tell how much of the spell pacing left, and its unchanged series are not called faster beside the one
    series made slower."""
    base = paced_run(seed)
    new = paced_run(seed + 1, 0.03, 0.6, 1.5, where=(1, 2), spell=(1, range(4), 0.6))
    comparison = compare_runs(base, new)
    target = [s for s in comparison.series if (s.experiment_id, s.label) == ("e1", "pivot 2")]
    assert {p.change for s in target for p in s.points} <= {"slower", CANNOT_TELL}
    assert not flagged_among(p for s in comparison.series if s not in target for p in s.points)


def test_counts_that_record_the_machine_are_not_compared():
    """The hash tables count the operations the system interrupted, which differ between any two runs of the same
    code; they are no count of the algorithm's work."""
    base, new = synthetic(1), synthetic(1)
    for results, interrupted in ((base, 0.0), (new, 3.0)):
        for experiment in results.experiments:
            experiment.family, experiment.family_record = "hashing", FAMILIES["hashing"]
            for point in (p for s in experiment.series if s.unit == "µs" for p in s.points):
                point.counts = {"probes": 1.5, "interrupted": interrupted}
    comparison = compare_runs(base, new)
    assert {count.name for s in comparison.series for count in s.counts} == {"probes"}
    assert not comparison.changed_counts()


def test_counts_are_compared_exactly_and_a_changed_one_is_named_with_both_values():
    base = paced_run(1)
    new = paced_run(2, steps=((2, 3), 4096, 61_002.0))
    comparison = compare_runs(base, new)
    [(series, count)] = comparison.changed_counts()
    assert (series.experiment_id, series.label, count.name, count.compared) == ("e2", "pivot 3", "comparisons", 8)
    assert count.changed == ((4096, 4096 * 12, 61_002.0),)
    assert describe_count(count, series) == "comparisons at n = 4,096: 49,152 → 61,002"
    assert sum(c.change == "same" for s in comparison.series for c in s.counts) == len(comparison.series) - 1
    table = counts_table(comparison)
    assert table.rows == [["e2", "pivot 3, random", "comparisons", "n = 4,096", "49,152", "61,002"]]
    assert "count changed: e2: pivot 3, random: comparisons at n = 4,096: 49,152 → 61,002" in repr(comparison)
    assert Comparison.from_json(json.loads(json.dumps(comparison.to_json()))) == comparison


def test_a_run_saved_before_the_reference_work_compares_on_its_times():
    comparison = compare_runs(synthetic(1, 0.02), paced_run(2))
    assert {s.basis for s in comparison.series} == {"time"} and not flagged(comparison)


def test_runs_that_read_the_reference_work_differently_compare_on_their_own_clocks():
    """A run that read the reference work cold reads it about twice as long as one that read it warm: pacing each
    run by its own readings would show every series twice as slow."""
    older = paced_run(1)
    for point in (p for e in older.experiments for s in e.series for p in s.points):
        point.reference_samples = [2 * r for r in point.reference_samples]
    comparison = compare_runs(older, _environment_of(paced_run(2), reference=REFERENCE_READING))
    assert {s.basis for s in comparison.series} == {"time"} and not flagged(comparison)
    assert [w for w in comparison.warnings if "reference work differently" in w]


def test_a_comparison_written_before_counts_pacing_and_judging_with_series_still_reads():
    data = compare_runs(paced_run(1), paced_run(2)).to_json()
    for series in data["series"]:
        del series["counts"], series["basis"]
        for point in series["points"]:
            del point["judged"]
    read = Comparison.from_json(json.loads(json.dumps(data)))
    assert all(s.basis == "time" and s.counts == [] for s in read.series)
    assert all(p.judged == "size" for s in read.series for p in s.points)


@pytest.mark.parametrize(
    ("t", "freedom", "p"),
    [(12.706, 1, 0.05), (4.303, 2, 0.05), (3.182, 3, 0.05), (2.776, 4, 0.05), (2.571, 5, 0.05), (2.228, 10, 0.05),
     (0.0, 3, 1.0), (1.0, 1, 0.5), (2.0, 2, 0.1835)],
)  # fmt: skip
def test_student_p_matches_the_tables(t, freedom, p):
    assert student_p(t, freedom) == pytest.approx(p, abs=2e-4)


def test_adjusted_p_values_follow_benjamini_hochberg():
    assert benjamini_hochberg([0.01, 0.04, 0.03, 0.5]) == pytest.approx([0.04, 0.16 / 3, 0.16 / 3, 0.5])
    assert benjamini_hochberg([]) == []


@pytest.fixture
def comparison():
    return compare_runs(synthetic(7), scaled(synthetic(8), 1.5, (1, 2)), "before.json", "after.json")


def test_comparison_json_round_trips_with_every_point(comparison):
    data = json.loads(json.dumps(comparison.to_json(), allow_nan=False))
    assert Comparison.from_json(data) == comparison
    assert {"base", "new", "warnings", "series"} <= set(data)
    for series in data["series"]:
        assert {"experiment", "label", "group", "points"} <= set(series)
        assert series["experiment"].startswith("Experiment ")
        for point in series["points"]:
            low, high = point["ci"]
            assert low <= point["ratio"] <= high
            assert 0 <= point["p_value"] <= point["p_adjusted"] <= 1
            assert point["change"] in {"faster", "slower", "same", "cannot tell"}
            assert point["judged"] in {"size", "series"}


def _broken(data, change):
    """A copy of comparison.json's data with one change: `change` takes the first series and its first point."""
    broken = copy.deepcopy(data)
    change(broken, broken["series"][0], broken["series"][0]["points"][0])
    return broken


@pytest.mark.parametrize(
    ("change", "named"),
    [
        (lambda top, series, point: top.update(schema_version=2), "unknown schema version 2"),
        (lambda top, series, point: top["base"].pop("name"), "comparison, field 'base': missing field 'name'"),
        (lambda top, series, point: top.update(warnings="busy"), "field 'warnings': must be a list"),
        (lambda top, series, point: series.pop("label"), "series 0: missing field 'label'"),
        (lambda top, series, point: point.update(ratio=-1.0), "point 0, field 'ratio': must be a finite number above 0"),
        (lambda top, series, point: point.update(ci=[1.0]), "field 'ci': must be the lowest and the highest"),
        (lambda top, series, point: point.update(p_value=2), "field 'p_value': must be a finite number at least 0"),
        (lambda top, series, point: point.update(change="worse"), "field 'change': must be one of faster"),
        (lambda top, series, point: point.update(judged="guess"), "field 'judged': must be one of size"),
    ],
)  # fmt: skip
def test_comparison_json_is_checked_as_it_is_read(comparison, change, named):
    data = json.loads(json.dumps(comparison.to_json(), allow_nan=False))
    with pytest.raises(SchemaError, match=re.escape(named)):
        Comparison.from_json(_broken(data, change))


def test_summary_lists_changes_largest_first(comparison):
    slower, faster, same = comparison.summary()
    assert [(line.series.experiment_id, line.series.label, line.sizes) for line in slower] == [("e1", "pivot 2", 8)]
    assert faster == []
    assert len(same) == len(comparison.series) - 1


def test_notebook_view_is_a_table_with_inline_png_and_no_script(comparison):
    page = comparison._repr_html_()
    assert "<table" in page and "<script" not in page
    images = re.findall(r"src='data:image/png;base64,([A-Za-z0-9+/=]+)'", page)
    assert images and all(base64.b64decode(image).startswith(PNG_SIGNATURE) for image in images)
    text = repr(comparison)
    assert 1 < len(text.splitlines()) <= 8
    assert "before.json → after.json" in text and "8 slower" in text and "pivot 2, random" in text


@pytest.mark.parametrize(
    ("before", "after", "named"),
    [
        (("xlogx",), ("x2",), "n log n → n²"),
        (("x", "xlogx"), ("x2", "x3"), "n or n log n → n² or n³"),
        (("x", "xlogx"), ("xlogx",), None),  # the runs agree on n log n
        (None, ("x2",), None),
    ],
)
@pytest.mark.parametrize("slower", [True, False])
def test_a_change_of_growth_verdict_is_named_where_the_times_changed(before, after, named, slower):
    base, new = synthetic(1), scaled(synthetic(2), 1.5 if slower else 1.0, (2, 1))
    for results, models in ((base, before), (new, after)):
        if models:
            results.experiments[2].series[1].verdict = Verdict(models, 1.0, 0.1)
    comparison = compare_runs(base, new)
    assert [s.verdict_change for s in comparison.series if s.verdict_change] == ([named] if named else [])
    notes = " ".join(summary_table(comparison).notes)
    assert (f"Verdict changed: e2: pivot 1, random: {named}" in notes) == bool(named and slower)
    assert ("1 series changed growth verdict while their times stayed within noise" in notes) == bool(
        named and not slower
    )


def _environment_of(results, **changes):
    changed = copy.deepcopy(results)
    changed.environment.update(changes)
    return changed


@pytest.mark.parametrize(
    ("change", "expected"),
    [
        (lambda r: r, None),
        (lambda r: _environment_of(r, cpu="Intel Xeon"), "different machines"),
        (lambda r: _environment_of(r, cores=64), "different machines"),
        (lambda r: _environment_of(r, quorvil="0.2.0"), "different quorvil versions"),
        (lambda r: _environment_of(r, python="3.12.9"), "different Python versions"),
        (lambda r: dataclasses.replace(r, preset="full"), "different presets"),
        (lambda r: _environment_of(r, load_average=[9.0, 9.0, 9.0]), "machine was busy"),
    ],
)
def test_warns_when_the_runs_differ_besides_the_code(change, expected):
    warnings = compare_runs(synthetic(1), change(synthetic(2))).warnings
    if expected is None:
        assert warnings == []
    else:
        assert len(warnings) == 1 and expected in warnings[0]


def run_lab(capsys, *argv):
    status = main([str(arg) for arg in argv])
    out, err = capsys.readouterr()
    return status, out, err


def test_compare_command_writes_the_comparison_folder(tmp_path, capsys):
    runs = tmp_path / "runs"
    runs.mkdir()
    synthetic(7).save(runs / "base.json")
    scaled(synthetic(8), 1.5, (1, 2)).save(runs / "new.json")
    status, out, err = run_lab(capsys, "compare", runs / "base.json", runs / "new.json")
    assert (status, err) == (0, "")
    folder = runs / "comparison"
    assert str(folder / "index.html") in out.replace("\n", "")
    assert "slower" in out and "pivot 2" in out
    data = json.loads((folder / "comparison.json").read_text())
    assert [s["label"] for s in data["series"] if any(p["change"] == "slower" for p in s["points"])] == ["pivot 2"]
    plots = sorted(folder.glob("*.png"))
    assert [p.name for p in plots] == ["compare-sorting.png"]
    assert plots[0].read_bytes().startswith(PNG_SIGNATURE)
    assert "src='compare-sorting.png'" in (folder / "index.html").read_text()


def test_a_comparison_where_nothing_changed_shows_no_empty_table(tmp_path, capsys):
    synthetic(7).save(tmp_path / "base.json")
    status, out, _ = run_lab(capsys, "compare", tmp_path / "base.json", tmp_path / "base.json", "--out", tmp_path / "c")
    assert status == 0
    assert "12 of 12 series with no time changed at any size" in out
    assert all("largest change at" not in shown for shown in (out, (tmp_path / "c" / "index.html").read_text()))


@pytest.fixture
def runs(tmp_path):
    synthetic(1).save(tmp_path / "good.json")
    other = synthetic(2)
    for experiment in other.experiments:
        experiment.id = "other-" + experiment.id
    other.save(tmp_path / "other.json")
    (tmp_path / "broken.json").write_text("{results")
    (tmp_path / "alien.json").write_text(json.dumps({"schema": "something else"}))
    return tmp_path


@pytest.mark.parametrize(
    ("base", "new", "out", "message"),
    [
        ("missing.json", "good.json", "out", "does not exist"),
        ("good.json", "missing.json", "out", "does not exist"),
        ("broken.json", "good.json", "out", "is not JSON"),
        ("good.json", "alien.json", "out", "not a quorvil-lab results file"),
        ("good.json", "other.json", "out", "share no time series"),
        ("good.json", "good.json", "broken.json", "is a file, not a folder"),
    ],
)
def test_compare_refuses_bad_input_with_one_line(runs, base, new, out, message, capsys):
    status, stdout, err = run_lab(capsys, "compare", runs / base, runs / new, "--out", runs / out)
    assert status == 2 and stdout == ""
    assert err.startswith("quorvil-lab: error: ") and err.count("\n") == 1 and message in err
    assert "Traceback" not in err
    assert not list(runs.glob("**/comparison.json"))


@pytest.mark.parametrize(
    ("argv", "shown"),
    [(["--help"], ["compare"]), (["compare", "--help"], ["BASE.json", "NEW.json", "--out", "'comparison'"])],
)
def test_help_describes_compare(argv, shown, capsys):
    status, out, _ = run_lab(capsys, *argv)
    assert status == 0 and all(word in out for word in shown)


@pytest.mark.parametrize("seed", range(8))
@pytest.mark.parametrize("ratio", [1.1, 0.97])
def test_a_point_the_machine_moved_is_still_judged_with_its_changed_series(seed, ratio):
    """On a busy machine one point of an unchanged series can move by a third between runs: in a series slowed by
    half again, that point alone reads little change, or a little below 1, yet it is within its noise of its series
    and is judged with it, in the series' direction."""
    base = synthetic(seed, 0.1)
    new = scaled(synthetic(seed + 1, 0.1), 1.5, (0, 0))
    new.experiments[0].series[0].points[4].samples = [
        sample * ratio for sample in base.experiments[0].series[0].points[4].samples
    ]
    [target] = [s for s in compare_runs(base, new).series if (s.experiment_id, s.label) == ("e0", "pivot 0")]
    assert target.points[4].ratio == pytest.approx(ratio) and target.points[4].judged == "series"
    assert [p.change for p in target.points] == ["slower"] * len(SIZES)


@pytest.mark.parametrize("seed", range(4))
def test_a_size_timed_once_that_slowed_more_than_its_series_reads_slower(seed):
    """The largest size of a slow contender is timed once, so it cannot be judged alone. Where its series slowed by
    half again and it slowed by twice, it stands apart from the series, but on the far side: it changed too."""
    base = synthetic(seed, 0.02)
    new = scaled(synthetic(seed + 1, 0.02), 1.5, (0, 0))
    base_point = base.experiments[0].series[0].points[-1]
    base_point.samples = base_point.samples[:1]
    new.experiments[0].series[0].points[-1].samples = [base_point.samples[0] * 2]
    [target] = [s for s in compare_runs(base, new).series if (s.experiment_id, s.label) == ("e0", "pivot 0")]
    assert target.points[-1].ratio == pytest.approx(2)
    assert [p.change for p in target.points] == ["slower"] * len(SIZES)


@given(p=st.floats(1e-6, 0.9), freedom=st.integers(1, 40))
def test_student_quantile_inverts_student_p(p, freedom):
    assert student_p(student_quantile(p, freedom), freedom) == pytest.approx(p, rel=1e-6)


@pytest.mark.parametrize("seed", range(4))
def test_a_few_sizes_that_moved_together_do_not_move_their_series(seed):
    """A peer's smallest calls can run faster in one run than in the other: three sizes of eight at 0.7×, the
    rest unchanged. Even beside a series that did slow down, whose certainty eases the adjustment of every other
    point, the sizes that did not move are not called faster."""
    base = synthetic(seed, 0.05)
    new = scaled(synthetic(seed + 1, 0.05), 1.5, (0, 0))
    for point in new.experiments[1].series[2].points[:3]:
        point.samples = [sample * 0.7 for sample in point.samples]
    [moved] = [s for s in compare_runs(base, new).series if (s.experiment_id, s.label) == ("e1", "pivot 2")]
    assert [p.change for p in moved.points[3:]].count("faster") == 0


@pytest.mark.parametrize("seed", range(4))
def test_a_point_that_stands_apart_from_its_changed_series_cannot_tell(seed):
    """One point of a series slowed by half again ran as much faster in one run: alone it reads no change, with a
    narrow interval, yet its series changed; the two runs cannot tell what happened there, and do not say "same"."""
    base = synthetic(seed, 0.02)
    new = scaled(synthetic(seed + 1, 0.02), 1.5, (0, 0))
    moved = new.experiments[0].series[0].points[4]
    moved.samples = [sample / 1.5 for sample in moved.samples]
    [target] = [s for s in compare_runs(base, new).series if (s.experiment_id, s.label) == ("e0", "pivot 0")]
    assert target.points[4].ratio == pytest.approx(1, abs=0.05)
    assert [p.change for p in target.points] == ["slower"] * 4 + [CANNOT_TELL] + ["slower"] * 3


@pytest.mark.parametrize("factor, changed", [(1, 0), (1.5, 1)])
def test_the_ratio_plot_names_every_line_it_draws(factor, changed):
    """A student reading the plot learns what the grey lines, the coloured ones and the line at 1 are."""
    from quorvil_lab.comparison_report import family_figure

    comparison = compare_runs(synthetic(1), scaled(synthetic(1), factor, (0, 0)))
    ax = family_figure(comparison, "sorting").axes[0]
    labels = [text.get_text() for text in ax.get_legend().get_texts()]
    assert labels[:changed] == ["pivot 0, random"][:changed]
    assert labels[changed:] == [f"{4 - changed} series that did not change", "1: as fast as before"]
