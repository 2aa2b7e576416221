"""Where two contenders cross: located from the measured points, with an interval from their repeats; stored, stated
without contradicting the points, drawn, read back and compared between runs."""

import copy
import json
import math

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

import numpy as np  # noqa: E402
from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from quorvil_lab import presets  # noqa: E402
from quorvil_lab.analysis import analyse_experiment  # noqa: E402
from quorvil_lab.compare import compare_runs, crossover_moved  # noqa: E402
from quorvil_lab.crossovers import TIME, compared_on, factor  # noqa: E402
from quorvil_lab.fitting import paced, verdict  # noqa: E402
from quorvil_lab.measure import USER_SOURCE  # noqa: E402
from quorvil_lab.plots import CROSSING_KEY, growth_panels  # noqa: E402
from quorvil_lab.report import NO_CROSSOVERS, crossovers_html  # noqa: E402
from quorvil_lab.results import CROSSOVERS, Experiment, Point, Results, SchemaError, Series  # noqa: E402
from quorvil_lab.runner import FAMILIES, load_results, run  # noqa: E402
from quorvil_lab.stats import crossings  # noqa: E402

SIZES = [8 * 2**k for k in range(8)]  # 8 to 1,024
DETERMINISTIC = settings(derandomize=True, max_examples=40, deadline=None)
TINY = presets.Preset(
    "tiny", "for tests", 2, 0.05,
    {"sorting": {"sort_sizes": (64, 128, 256)}, "graph": {"graph_edges": (40, 80, 160)},
     "hashing": {"hash_slots": 256, "hash_loads": (0.1, 0.3, 0.5, 0.7), "hash_searches": 50}},
)  # fmt: skip


def timed(label, cost, noise=0.0, seed=0, repeats=7, source=USER_SOURCE, shift=0.0):
    """A series whose paced cost at size x is cost(x), each repeat off by `noise` (σ of its log), and all the repeats
    of a point by `shift` together, as a busy machine moves a whole point between runs."""
    rng = np.random.default_rng(seed)
    points = []
    for x in SIZES:
        runs = list(cost(x) * math.exp(rng.normal(0, shift)) * np.exp(rng.normal(0, noise, repeats)))
        points.append(Point(x, runs, cpu_samples=runs, reference_samples=[1.0] * repeats))
    return Series(label, "random", "n", "s", source=source, timer="lab's clock around the call", points=points)


def counted(label, counts):
    points = [Point(x, [1e-3 * k for k in (1, 2, 3)], counts={"comparisons": float(counts(x))}) for x in SIZES]
    series = Series(label, "random", "n", "s", points=points)
    series.verdict = verdict(series)
    return series


def experiment(*series):
    found = Experiment("sorting-vector_int", "sorting", "sorting", "Sorts", {"container": "vector_int"},
                       series=list(series), family_record=FAMILIES["sorting"])  # fmt: skip
    return analyse_experiment(found)


def only(experiment):
    [found] = experiment.analysis[CROSSOVERS]
    return found


# Insertion-like (8·x²) against merge-like (100·x·log₂x) cross where 0.08·x = log₂x, at x ≈ 78.5.
def insertion(x):
    return 8e-9 * x * x


def merging(x):
    return 1e-7 * x * math.log2(x)


def solved(low, high):
    for _ in range(60):
        middle = (low + high) / 2
        low, high = (middle, high) if insertion(middle) < merging(middle) else (low, middle)
    return low


TRUE_CROSSING = solved(64, 128)


@pytest.mark.parametrize("noise", [0.0, 0.05, 0.2])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_a_known_crossing_is_found_within_its_interval(noise, seed):
    found = only(experiment(timed("ins", insertion, noise, seed), timed("merge", merging, noise, seed + 10)))
    low, high = found["interval"]
    assert found["below"] == "ins" and found["leader"] is None
    assert low <= found["at"] <= high
    # Straight lines in log-log between 64 and 128 place it near the truth, which the repeats' noise blurs.
    assert low * 0.9 <= TRUE_CROSSING <= high * 1.1
    assert abs(math.log(found["at"] / TRUE_CROSSING)) < 0.05 + 2 * noise
    if noise:
        assert high > low


@pytest.mark.parametrize("shift", [0.1, 0.2])
def test_an_interval_covers_where_other_runs_cross_when_whole_points_move_between_runs(shift):
    """Repeats that agree among themselves say nothing of how far the whole point moves in another run: the interval
    must cover the true crossing in every run, and so the four runs' intervals overlap."""
    intervals = []
    for seed in (1, 2, 3, 4):
        found = only(experiment(timed("ins", insertion, 0.02, seed, shift=shift),
                                timed("merge", merging, 0.02, seed + 10, shift=shift)))  # fmt: skip
        low, high = found["interval"]
        assert low <= TRUE_CROSSING <= high
        intervals.append((low, high))
    assert max(low for low, _ in intervals) <= min(high for _, high in intervals)


@pytest.mark.parametrize(("noise", "widest"), [(0.0, 1.1), (0.05, 1.5)])
def test_an_interval_covers_the_bend_between_sizes_and_stays_narrow_without_shifts(noise, widest):
    """Straight lines between sizes a factor 2 apart miss the curves' bend by a little: the interval covers it, and
    no more than the repeats' own noise widens it."""
    found = only(experiment(timed("ins", insertion, noise, 1), timed("merge", merging, noise, 11)))
    low, high = found["interval"]
    assert low <= TRUE_CROSSING <= high and low <= found["at"] <= high
    assert high / low < widest


def test_a_crossing_statement_reads_as_a_reader_writes_it():
    found = only(experiment(timed("ins", insertion, 0.05, 1), timed("merge", merging, 0.05, 2)))
    low, high = found["interval"]
    statement = found["statement"]
    assert statement.startswith("ins (yours) is faster than merge (yours) below n ≈ ")
    assert " on random vector_int (ahead by " in statement and "; merge (yours) ahead by " in statement
    assert "at n = 8;" in statement and statement.endswith("at n = 1,024).")
    first, last = found["ends"]
    assert (first["leader"], last["leader"]) == ("ins", "merge")
    assert first["interval"][0] <= first["ratio"] <= first["interval"][1]
    assert last["ratio"] == pytest.approx(insertion(1024) / merging(1024), rel=0.1)
    assert low < high


def test_no_crossing_in_range_says_who_leads_throughout_and_by_how_much_at_each_end():
    found = only(experiment(timed("fast", lambda x: 1e-8 * x, 0.02), timed("slow", lambda x: 3e-8 * x * x, 0.02)))
    assert (found["at"], found["interval"], found["leader"]) == (None, None, "fast")
    assert found["statement"].startswith("fast (yours) is faster than slow (yours) throughout n = 8 to 1,024 on ")
    assert [end["ratio"] for end in found["ends"]] == pytest.approx([24, 3072], rel=0.1)
    assert "ahead by 24× [" in found["statement"] and "ahead by 3,0" in found["statement"]


def test_a_crossing_whose_interval_reaches_past_the_sizes_says_beyond():
    # They meet at n = 900, so near the largest size that many resamples do not cross within the sizes.
    found = only(experiment(timed("a", lambda x: 1e-8 * x * x, 0.3, 4), timed("b", lambda x: 1e-8 * 900 * x, 0.3, 5)))
    assert found["at"] is not None and found["interval"][1] is None
    assert "beyond n = 1,024]" in found["statement"]


def test_counts_cross_exactly_where_they_meet():
    # 4x + 1000 against 10x: equal at x = 166.7, between the measured 128 and 256.
    found = only(experiment(counted("few", lambda x: 10 * x), counted("many", lambda x: 4 * x + 1000)))
    assert found["on"] == "comparisons"
    exact = math.exp(np.interp(0, [math.log(10 * 128 / 1512), math.log(10 * 256 / 2024)], np.log([128, 256])))
    assert found["at"] == pytest.approx(exact, rel=1e-3)
    assert found["interval"] == [found["at"], found["at"]]
    assert "few counts fewer comparisons than many below n ≈ 170 (counted: exact)" in found["statement"]


def test_counts_of_each_contenders_own_steps_and_mixed_bases_are_compared_on_time():
    a, b = counted("a", lambda x: x), counted("b", lambda x: x * x)
    assert compared_on(a, b) == "comparisons"
    steps = copy.deepcopy(a)
    steps.verdict = type(a.verdict)(a.verdict.models, 1.0, 0.1, basis="steps")
    assert compared_on(steps, steps) == TIME
    assert compared_on(a, timed("t", insertion)) == TIME


@DETERMINISTIC
@given(st.lists(st.floats(-5, 5, allow_nan=False).filter(lambda g: abs(g) > 1e-6), min_size=1, max_size=12))
def test_every_size_outside_the_interval_lies_on_its_side(gaps):
    """The property the statements rest on: the interval reaches every size where the measured medians change
    leader, so no measured size outside it says otherwise; a crossing is always between two measured sizes."""
    log_x = np.log(np.arange(1, len(gaps) + 1) * 8.0)
    found = crossings(log_x, np.array(gaps))[0]
    assert found == -np.inf or found == np.inf or log_x[0] <= found <= log_x[-1]
    if all(g < 0 for g in gaps):
        assert found == np.inf
    if all(g > 0 for g in gaps):
        assert found == -np.inf


@pytest.fixture(scope="module")
def tiny_run():
    return run(["sorting", "graph", "hashing"], TINY, 11)


def costs(experiment, crossover):
    """The pair's labels, and at each size both measured the size and their costs as the crossover compared them."""
    a, b = (next(s for s in experiment.series if s.label == label and s.group == crossover["group"]
                 and s.x_name == crossover["x_name"]) for label in crossover["between"])  # fmt: skip
    on = crossover["on"]
    read = paced if on == TIME else (lambda p: p.counts[on])
    theirs = {p.x: p for p in b.points}
    return a.label, b.label, [(p.x, read(p), read(theirs[p.x])) for p in a.points if p.x in theirs]


def test_every_pair_of_a_tiny_run_has_a_statement_that_its_points_do_not_contradict(tiny_run):
    for experiment in tiny_run.experiments:
        timed_series = [s for s in experiment.series if s.unit == "s" and s.points]
        groups = {(s.group, s.x_name) for s in timed_series}
        pairs = sum(math.comb(sum((s.group, s.x_name) == g for s in timed_series), 2) for g in groups)
        assert len(experiment.analysis[CROSSOVERS]) == pairs, experiment.id
        for crossover in experiment.analysis[CROSSOVERS]:
            a, b, sizes = costs(experiment, crossover)
            statement = crossover["statement"]
            if crossover["at"] is not None:
                low, high = crossover["interval"]
                below = crossover["below"]
                assert "≈" in statement and ("[" in statement or "exact" in statement)
                for x, cost_a, cost_b in sizes:
                    ahead, behind = (cost_a, cost_b) if below == a else (cost_b, cost_a)
                    if low is not None and x < low:
                        assert ahead < behind, statement
                    if high is not None and x > high:
                        assert behind < ahead, statement
            elif crossover["leader"] is not None:
                assert " throughout " in statement or "the one size both measured" in statement
                for _, cost_a, cost_b in sizes:
                    lead, trail = (cost_a, cost_b) if crossover["leader"] == a else (cost_b, cost_a)
                    assert lead <= trail, statement
            else:  # the same counts, or ahead at both ends but not throughout, which names the sizes it is not
                assert " the same " in statement or "but not throughout" in statement
            # A lead is stated only where its interval leaves out 1, as every ratio the lab words.
            for end in crossover["ends"]:
                if end["interval"] is not None and end["interval"][0] <= 1:
                    assert f"ahead by {factor(end['ratio'])}× [{factor(end['interval'][0])}," not in statement


def test_crossovers_are_stored_read_back_and_an_older_file_says_it_has_none(tiny_run, tmp_path):
    path = tmp_path / "results.json"
    tiny_run.save(path)
    assert load_results(path) == tiny_run
    raw = json.loads(path.read_text())
    for stored in raw["experiments"]:
        stored["analysis"].pop(CROSSOVERS)
    path.write_text(json.dumps(raw))
    older = load_results(path)
    assert all(CROSSOVERS not in e.analysis for e in older.experiments)
    assert NO_CROSSOVERS in crossovers_html(older.experiments[0])
    assert compare_runs(older, tiny_run).crossovers == []
    raw["experiments"][0]["analysis"][CROSSOVERS] = [dict(tiny_run.experiments[0].analysis[CROSSOVERS][0], at=None,
                                                          interval=[1, 2])]  # fmt: skip
    path.write_text(json.dumps(raw))
    with pytest.raises(SchemaError, match="an interval exactly where it has a size"):
        load_results(path)


def test_a_stated_crossover_is_a_band_on_the_time_plot():
    shown = experiment(timed("ins", insertion, 0.05, 1), timed("merge", merging, 0.05, 2))
    figure = growth_panels(shown)
    [legend] = figure.legends
    assert CROSSING_KEY in [text.get_text() for text in legend.get_texts()]
    low, high = only(shown)["interval"]
    spans = [patch.get_x() for ax in figure.axes for patch in ax.patches]
    assert low in spans
    assert "where they cross: 1 pair of series, 1 crossing" in repr(shown)


def crossing(at, low, high, below="a"):
    return {"at": at, "interval": [low, high], "below": below, "leader": None}


def leading(leader):
    return {"at": None, "interval": None, "below": None, "leader": leader}


NEITHER = {"at": None, "interval": None, "below": None, "leader": None}


@pytest.mark.parametrize(
    ("base", "new", "moved"),
    [
        (crossing(40, 28, 55), crossing(50, 35, 70), False),
        (crossing(40, 28, 55), crossing(70, 60, 80), True),
        (crossing(40, 28, 55), crossing(40, 28, 55, below="b"), True),
        (crossing(40, 28, None), leading("a"), False),  # the old interval reached past the largest size
        (crossing(40, 28, 55), leading("a"), True),
        (crossing(40, None, 55), leading("b"), False),
        (leading("a"), crossing(900, 600, None), False),
        (leading("a"), crossing(900, 600, 1000), True),
        (leading("a"), leading("b"), True),
        (leading("a"), leading("a"), False),
        (NEITHER, crossing(40, 28, 55), None),
    ],
)
def test_a_crossover_moved_where_it_left_its_interval(base, new, moved):
    assert crossover_moved(base, new) is moved


def test_compare_names_a_crossover_that_moved(tmp_path):
    base = Results(1, "tiny", 7, 0.05, ["sorting"], {"cores": 2}, experiments=[
        experiment(timed("ins", insertion, 0.05, 1), timed("merge", merging, 0.05, 2))])  # fmt: skip
    new = copy.deepcopy(base)
    new.experiments = [experiment(timed("ins", lambda x: 4 * insertion(x), 0.05, 3), timed("merge", merging, 0.05, 4))]
    comparison = compare_runs(base, new)
    [change] = comparison.crossovers
    assert change.moved and change.between == ("ins", "merge")
    assert "crossovers: 1 of 1 moved beyond their interval" in repr(comparison)
    assert comparison.from_json(json.loads(json.dumps(comparison.to_json()))) == comparison
