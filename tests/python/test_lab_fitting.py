"""The lab's growth fitter and the theory it draws over the measurements."""

import math

import pytest

np = pytest.importorskip("numpy")

from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from quorvil_lab import theory  # noqa: E402
from quorvil_lab.families.graph import analysis as graph_theory  # noqa: E402
from quorvil_lab.families.hashing import analysis as hashing_theory  # noqa: E402
from quorvil_lab.families.knapsack.measure import CLASSES, exact_cells, make_instance  # noqa: E402
from quorvil_lab.families.knapsack.model import MODEL  # noqa: E402
from quorvil_lab.fitting import (  # noqa: E402
    MOST_CLASSES,
    NOISE_FLOOR,
    FitError,
    fit_line,
    fitted_points,
    judge,
    log_factor_slope,
    model_names,
    power_law,
    separated,
    verdict,
)
from quorvil_lab.measure import seeded  # noqa: E402
from quorvil_lab.results import Point, Series  # noqa: E402
from quorvil_lab.runner import FAMILIES  # noqa: E402
from quorvil_lab.stats import t_quantile_975  # noqa: E402

SIZES = np.array([2.0**k for k in range(8, 19)])
GROWTHS = {
    "x": lambda n: n,
    "xlogx": lambda n: n * np.log(n),
    "x2": lambda n: n**2,
}


def noisy_medians(growth, seed, noise=0.05, repeats=5):
    """Medians and quartiles of `repeats` samples per size, each the growth times lognormal noise."""
    rng = np.random.default_rng(seed)
    samples = 3e-3 * growth(SIZES)[:, None] * np.exp(rng.normal(0, noise, (len(SIZES), repeats)))
    q1, median, q3 = np.percentile(samples, [25, 50, 75], axis=1)
    return median, q1, q3


def noiseless_slope(growth):
    return np.polyfit(np.log(SIZES), np.log(growth(SIZES)), 1)[0]


# Fixed seeds: a statistical check on random seeds would fail now and then by design.
@pytest.mark.parametrize("seed", range(10))
@pytest.mark.parametrize("model", GROWTHS)
def test_fitter_recovers_model_and_slope_under_noise(model, seed):
    growth = GROWTHS[model]
    median, _, _ = noisy_medians(growth, seed)
    line = power_law(SIZES, median)
    assert model in judge(SIZES, median, [NOISE_FLOOR] * len(SIZES))
    assert abs(line.slope - noiseless_slope(growth)) <= 2 * line.slope_ci
    assert 0 < line.slope_ci < 0.1
    predicted = math.exp(line.intercept) * SIZES[-1] ** line.slope
    assert predicted == pytest.approx(3e-3 * growth(SIZES[-1]), rel=0.1)


@pytest.mark.parametrize(
    "sizes, times, message",
    [
        ([100, 200], [1.0, 2.0], "too short"),
        ([100, 100, 100], [1.0, 1.1, 0.9], "too short"),
        ([1, 10, 100], [1.0, 2.0, 3.0], "must exceed 1"),
        ([10, 100, 1000], [1.0, 0.0, 3.0], "time of zero"),
    ],
)
def test_fitter_refuses_series_it_cannot_fit(sizes, times, message):
    with pytest.raises(FitError, match=message):
        power_law(sizes, times)


@pytest.mark.parametrize(
    "dof, expected",
    [(1, 12.706), (2, 4.303), (10, 2.228), (30, 2.042), (31, 2.040), (60, 2.000), (120, 1.980), (10**6, 1.960)],
)
def test_t_quantile_within_three_digits(dof, expected):
    assert t_quantile_975(dof) == pytest.approx(expected, abs=1.5e-3)


@pytest.mark.parametrize(
    "load, hit, miss",
    [(0.5, 1.5, 2.5), (0.75, 2.5, 8.5), (0.9, 5.5, 50.5)],
)
def test_linear_probing_expectations(load, hit, miss):
    assert hashing_theory.linear_probing_successful(load) == pytest.approx(hit)
    assert hashing_theory.linear_probing_unsuccessful(load) == pytest.approx(miss)


@pytest.mark.parametrize("load, keys, hit", [(0.5, 1, 1.0), (1.0, 10, 1.45), (2.0, 1000, 1.999)])
def test_chaining_expectations(load, keys, hit):
    assert hashing_theory.chaining_successful(load, keys) == pytest.approx(hit)
    assert hashing_theory.chaining_unsuccessful(load) == load


def test_chaining_successful_matches_an_exact_average():
    # n keys hashed uniformly into m chains, newest first: the key inserted j-th is preceded by each
    # later key with probability 1/m, so the mean cost is 1 + (n - 1)/(2m).
    slots, keys = 7, 5
    exact = sum(1 + (keys - j) / slots for j in range(1, keys + 1)) / keys
    assert hashing_theory.chaining_successful(keys / slots, keys) == pytest.approx(exact)


def test_graph_counts():
    assert graph_theory.prim_count(10) == 20
    assert theory.sorting_floor(3) == pytest.approx(math.log2(6))
    assert graph_theory.kruskal_floor(1) == pytest.approx(1 + 2)


# The verdict rule, on series of known growth with lognormal noise: what it names must contain the truth,
# and name it alone where the range can tell it from its neighbours.
VERDICT_SIZES = np.array([2.0**k for k in range(8, 16)])
GROWING = {"x", "xlogx", "x2", "x3"}
VERDICT_CASES = {
    "n log n under a large linear term": (lambda n: n * np.log(n) + 8 * n, "xlogx", {"1", "log", "x2", "x3"}),
    "a quadratic with a constant offset": (lambda n: 0.5 * n**2 + 2e5, "x2", {"1", "log", "x", "xlogx", "x3"}),
    "pure noise around a constant": (lambda n: np.full_like(n, 3e3), "1", GROWING),
    "linear with a call's fixed cost": (lambda n: 40 * n + 500, "x", {"1", "log", "x2", "x3"}),
}


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("case", VERDICT_CASES)
def test_verdict_contains_the_true_class_and_rules_out_the_far_ones(case, seed):
    growth, truth, excluded = VERDICT_CASES[case]
    rng = np.random.default_rng(seed)
    times = growth(VERDICT_SIZES) * np.exp(rng.normal(0, 0.05, len(VERDICT_SIZES)))
    models = judge(VERDICT_SIZES, times, [0.1] * len(VERDICT_SIZES))
    assert truth in models
    assert not excluded & set(models)


def test_verdict_names_neighbours_the_range_cannot_separate():
    # Over one octave, n and n log n differ by a few per cent: both stay in the verdict.
    sizes = np.array([1000.0, 1250, 1500, 1750, 2000])
    assert {"x", "xlogx"} <= set(judge(sizes, sizes * np.log(sizes), [0.1] * len(sizes)))
    assert model_names(("x", "xlogx")) == "n or n log n: this range cannot separate them"


def measured(times, **per_point):
    """A series at VERDICT_SIZES whose points took `times`, with any further per-point fields."""
    points = [
        Point(x, [t], cpu_samples=[t], **{key: value[k] for key, value in per_point.items()})
        for k, (x, t) in enumerate(zip(VERDICT_SIZES, times))
    ]
    return Series("FIRST", "sorted", "n", "s", points=points)


def test_a_slow_spell_that_slows_the_reference_alike_leaves_the_verdict_as_without_it():
    clean = 1e-8 * VERDICT_SIZES * np.log(VERDICT_SIZES)
    spell = np.array([1, 1, 1.6, 1.6, 1, 1, 1.7, 1])
    references = [[1e-4 * s] for s in spell]
    spelled = verdict(measured(clean * spell, reference_samples=references))
    assert spelled.models == judge(VERDICT_SIZES, clean, [0.1] * len(clean)) and spelled.basis == "time"


def test_an_operation_count_decides_the_verdict_where_every_point_has_one():
    # Times that a busy machine bent out of any shape; the comparisons of FIRST on sorted input are exact.
    rng = np.random.default_rng(1)
    times = 1e-9 * VERDICT_SIZES**2 * np.exp(rng.normal(0, 0.8, len(VERDICT_SIZES)))
    counts = [{"comparisons": n * (n + 1) / 2 - 1} for n in VERDICT_SIZES]
    judged = verdict(measured(times, counts=counts))
    assert judged.models == ("x2",) and judged.basis == "comparisons"


@pytest.mark.parametrize("preset", ["quick", "standard", "full"])
def test_the_exact_knapsack_is_judged_n_w_on_the_cells_it_decides(preset):
    """Its time per cell grows as the table outgrows the caches, by a few percent that a busy machine's noise
    turns into a log factor or not from run to run; the cells it decides are n·W less the weights."""
    sizes = MODEL.presets[preset]["knapsack_items"]
    for kind in CLASSES:
        instances = [make_instance(kind, n, MODEL.presets[preset]["knapsack_range"], seeded(1, kind, n)) for n in sizes]
        points = [
            Point(i.cells, [1e-9 * i.cells], cpu_samples=[1e-9 * i.cells], counts=exact_cells(i)) for i in instances
        ]
        series = Series("exact", kind, "n·W", "s", points=points, params={"floor": "x"})
        judged = verdict(series, MODEL.kinds[0].judged_counts)
        assert (judged.models, judged.basis) == (("x",), "cells")


# Fits with physical meaning: no negative cost, no class below what a contender must do, no verdict of three
# classes, no reading the clock cannot tell.


@settings(derandomize=True, max_examples=200, deadline=None)
@given(
    a=st.floats(-50, 50),
    b=st.floats(-5, 5),
    noise=st.lists(st.floats(-20, 20), min_size=6, max_size=6),
)
def test_a_cost_line_never_goes_below_zero_and_says_which_term_it_dropped(a, b, noise):
    probes = np.array([1.0, 1.5, 2.0, 3.0, 5.0, 9.0])
    times = np.maximum(a + b * probes + np.array(noise), 1.0)  # times are positive
    line = fit_line(probes, times)
    free_slope, free_intercept = np.polyfit(probes, times, 1)
    assert line.intercept >= 0 and line.slope >= 0
    if free_intercept >= 0 and free_slope >= 0:
        assert line.dropped is None
        assert (line.intercept, line.slope) == pytest.approx((free_intercept, free_slope))
    else:
        assert line.dropped in ("intercept", "slope")
        assert (line.intercept if line.dropped == "intercept" else line.slope) == 0
        # the least-squares line among those with the dropped term at zero
        if line.dropped == "intercept":
            assert line.slope == pytest.approx(np.dot(probes, times) / np.dot(probes, probes))
        else:
            assert line.intercept == pytest.approx(times.mean())


def _series(times, floor=None, timer="own clock", cpu=None, sizes=VERDICT_SIZES, ceiling=None):
    points = [
        Point(x, [t, t * 1.01, t * 0.99], cpu_samples=list(cpu[k]) if cpu is not None else [])
        for k, (x, t) in enumerate(zip(sizes, times))
    ]
    bounds = {name: model for name, model in (("floor", floor), ("ceiling", ceiling)) if model is not None}
    return Series("mine", "random", "n", "s", timer=timer, points=points, params=bounds)


@pytest.mark.parametrize("seed", range(5))
def test_no_class_below_the_floor_a_contender_declares(seed):
    # A sort whose time barely grows over this range (a call's fixed cost dwarfs the work): alone it could read
    # as log n; a sort reads every element, so nothing below n is offered.
    rng = np.random.default_rng(seed)
    times = (2e-5 + 1e-10 * VERDICT_SIZES * np.log(VERDICT_SIZES)) * np.exp(rng.normal(0, 0.05, len(VERDICT_SIZES)))
    free = verdict(_series(times))
    floored = verdict(_series(times, floor="x"))
    assert set(free.models) & {"1", "log"}
    assert floored.models and not set(floored.models) & {"1", "log"}


def test_no_class_above_the_ceiling_a_contender_declares():
    # A quicksort of a few distinct bytes under a busy machine: its last points read steeper than n² on their
    # own; a quicksort does no more than n² work, so nothing above n² is offered.
    times = 1e-9 * VERDICT_SIZES**2 * np.linspace(1.0, 6.0, len(VERDICT_SIZES))
    assert "x3" in verdict(_series(times)).models
    assert verdict(_series(times, ceiling="x2")).models == ("x2",)


def test_a_series_too_short_to_separate_its_classes_says_so():
    sizes = np.array([256.0, 512, 1024])
    times = 1e-9 * sizes**2.4 * np.array([1.0, 0.4, 2.5])  # three wild points
    judged = verdict(_series(times, sizes=sizes))
    assert judged.models == () and len(judged.models) <= MOST_CLASSES
    assert judged.describe().startswith("too few points to judge")


@pytest.mark.parametrize(
    ("models", "slope", "slope_ci", "sizes", "expected"),
    [
        (("x", "xlogx"), 0.99, 0.01, (1e4, 1e7), ("x",)),  # log factor adds 0.07 here: excluded
        (("x", "xlogx"), 1.03, 0.06, (1e4, 1e7), ("x", "xlogx")),  # the interval reaches it
        (("x", "xlogx"), 1.10, 0.01, (1e4, 1e7), ("x", "xlogx")),  # above n: never the lower class by this
        (("1", "log"), 0.01, 0.01, (256, 65536), ("1",)),
        (("xlogx", "x2"), 1.10, 0.01, (1e4, 1e7), ("xlogx", "x2")),  # not a log factor apart
        (("x",), 0.99, 0.01, (1e4, 1e7), ("x",)),
    ],
)
def test_a_slope_interval_below_the_log_factor_names_the_lower_class_alone(models, slope, slope_ci, sizes, expected):
    assert separated(models, sizes, slope, slope_ci) == expected


def test_log_factor_slope_is_the_slope_of_log_x_over_the_range():
    low, high = 1e4, 1e7
    assert log_factor_slope(low, high) == pytest.approx(
        np.polyfit(np.log([low, high]), np.log(np.log([low, high])), 1)[0]
    )


def test_readings_at_the_clock_resolution_are_never_fitted():
    # The own clock reads whole microseconds: the two smallest points read 0 and 1 µs.
    times = np.array([0.0, 1e-6, 2e-6, 4e-6, 8e-6, 16e-6, 32e-6, 64e-6])
    without_cpu = fitted_points(_series(times))
    assert [p.x for p in without_cpu] == list(VERDICT_SIZES[2:])
    # Read on the lab's CPU clock around the call, which tells nanoseconds, every point is fitted on that clock.
    cpu = [[t + 3e-7] * 3 for t in times]
    on_cpu = fitted_points(_series(times, cpu=cpu))
    assert [p.samples for p in on_cpu] == cpu
    assert [p.x for p in fitted_points(_series(times + 1e-5))] == list(VERDICT_SIZES)


@pytest.mark.parametrize(
    ("timer", "expected"), [("own clock", ("x",)), ("lab's clock around the call", ("x", "xlogx"))]
)
def test_only_an_algorithms_own_clock_rules_out_a_log_factor(timer, expected):
    # Linear work: the slope's interval excludes the log factor's. Read around a call, the same slope could be a
    # log factor flattened by the call's fixed cost, so both classes stay.
    times = 1e-8 * VERDICT_SIZES
    assert verdict(_series(times, floor="x", timer=timer)).models == expected


def test_the_knapsack_legend_names_the_classes_its_series_verdicts_do():
    # Over every class pooled, a fit tells n from n log n where no class's own series can: the legend must still
    # name what the table names.
    pytest.importorskip("matplotlib")
    from quorvil_lab.analysis import analyse_experiment
    from quorvil_lab.families.knapsack.views import knapsack_time
    from quorvil_lab.results import Experiment

    rng = np.random.default_rng(5)

    def points(sizes, cost, counted):
        return [Point(x, list(cost(x) * rng.lognormal(0, 0.02, 3)), counts={"cells": x} if counted else {})
                for x in sizes]  # fmt: skip

    series = []
    for group in ("uncorrelated", "subset sum"):
        cells = points([4e4 * 2**k for k in range(6)], lambda x: 3e-10 * x, True)
        items = points([500 * 2**k for k in range(8)], lambda n: 2e-8 * n * np.log(n), False)
        series += [Series("exact", group, "n·W", "s", points=cells, params={"contender": "exact"}),
                   Series("greedy", group, "n", "s", points=items, params={"contender": "greedy"})]  # fmt: skip
    knapsack = Experiment("knapsack-time", "knapsack", "knapsack-time", "Knapsack", series=series,
                          family_record=FAMILIES["knapsack"])  # fmt: skip
    experiment = analyse_experiment(knapsack)
    figure = knapsack_time(experiment)
    for ax, x_name in zip(figure.axes, ("n·W", "n")):
        named = {model_names(s.verdict.models, x_name, explained=False) for s in series if s.x_name == x_name}
        [legend] = [t.get_text() for t in ax.get_legend().get_texts() if "(slope" in t.get_text()]
        assert len(named) == 1 and f"{named.pop()} (slope" in legend


KEYS_STORED = np.array([2.0**k for k in range(5, 12)])  # 32 to 2,048 keys at a fixed load
HASH_VALUES = 256


def _probes(values, sizes=KEYS_STORED, ceiling="x"):
    points = [Point(n, [1e-6 * n], counts={"probes": p, "probes error": 0.02 * p}) for n, p in zip(sizes, values)]
    return Series("chaining · low 8 bits", "unsuccessful", "n", "s", points=points, params={"ceiling": ceiling})


@pytest.mark.parametrize(
    ("values", "ceiling", "below", "above", "meet"),
    [
        # A miss walks a whole chain: flat while every slot has its own hash value, then n / 256.
        (np.maximum(0.5, KEYS_STORED / HASH_VALUES), "x", ("1",), ("x",), (100, 300)),
        # A table that leaves the cache: linear, then steeper.
        (np.where(KEYS_STORED <= 256, KEYS_STORED, KEYS_STORED**2 / 256), "x3", ("x",), ("x2",), (200, 330)),
    ],
)
def test_a_slope_that_changes_within_the_range_names_both_regimes_and_where_they_meet(
    values, ceiling, below, above, meet
):
    judged = verdict(_probes(values, ceiling=ceiling), {"probes": "probes error"})
    regimes = judged.regimes
    assert regimes is not None and (regimes.below, regimes.above) == (below, above)
    assert judged.models == above, "the classes of its largest sizes stand for the series"
    assert meet[0] <= regimes.meet_low <= regimes.meet <= regimes.meet_high <= meet[1]
    assert judged.growth().endswith(f"then grows as {model_names(above)}")


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("growth", [lambda n: n * np.log(n), lambda n: 1.25 + 0 * n, lambda n: n**2 / 8 + n])
def test_one_regime_keeps_the_one_class_verdict(growth, seed):
    # Counts within their noise, some erratic: no bend beyond the noise, so the verdict is the one-class one.
    rng = np.random.default_rng(seed)
    values = growth(KEYS_STORED) * rng.lognormal(0, 0.03, len(KEYS_STORED))
    series = _probes(values, ceiling="x3")
    judged = verdict(series, {"probes": "probes error"})
    assert judged.regimes is None and judged.growth() == model_names(judged.models, explained=False)


def test_a_regime_is_no_bend_at_the_last_points_of_a_long_series():
    # n log n whose last point jumped (a wild one): a third of the points at least on each side of a bend.
    values = KEYS_STORED * np.log(KEYS_STORED)
    values[-1] *= 3
    assert verdict(_probes(values, ceiling="x3"), {"probes": "probes error"}).regimes is None
