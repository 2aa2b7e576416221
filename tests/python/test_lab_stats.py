"""The statistics the fits and the comparison share, against their definitions (scipy's where it is installed)."""

from statistics import NormalDist

import pytest

np = pytest.importorskip("numpy")

from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from quorvil_lab.stats import (  # noqa: E402
    EXACT_FREEDOM,
    benjamini_hochberg,
    hodges_lehmann,
    line_sigma,
    student_quantile,
    theil_sen,
)

DETERMINISTIC = settings(derandomize=True, max_examples=50, deadline=None)
finite = st.floats(-1e3, 1e3, allow_nan=False)


@pytest.mark.parametrize("p", [0.05, 0.01, 0.005])
def test_student_quantile_shrinks_with_freedom_across_the_exact_and_the_expanded_range(p):
    quantiles = [student_quantile(p, freedom) for freedom in range(1, 3 * EXACT_FREEDOM)]
    assert all(a > b for a, b in zip(quantiles, quantiles[1:]))
    assert quantiles[-1] > student_quantile(p, None) == pytest.approx(NormalDist().inv_cdf(1 - p / 2))
    step = student_quantile(p, EXACT_FREEDOM) - student_quantile(p, EXACT_FREEDOM + 1)
    assert 0 < step < 2 * (student_quantile(p, EXACT_FREEDOM - 1) - student_quantile(p, EXACT_FREEDOM))


@pytest.mark.parametrize("freedom", [1, 2, 5, 30, EXACT_FREEDOM, EXACT_FREEDOM + 1, 1000])
@pytest.mark.parametrize("p", [0.05, 0.001])
def test_student_quantile_matches_scipy(freedom, p):
    scipy_stats = pytest.importorskip("scipy.stats")
    assert student_quantile(p, freedom) == pytest.approx(scipy_stats.t.ppf(1 - p / 2, freedom), rel=1e-6)


@DETERMINISTIC
@given(st.lists(finite, min_size=1, max_size=30), finite)
def test_hodges_lehmann_finds_a_pure_shift(base, shift):
    base = np.array(base)
    assert hodges_lehmann(base, base + shift) == pytest.approx(shift, abs=1e-9)


@DETERMINISTIC
@given(finite, st.floats(-10, 10), st.integers(5, 20), st.floats(1e3, 1e6))
def test_theil_sen_keeps_a_line_through_one_wild_point(intercept, slope, count, wild):
    x = np.arange(count, dtype=float)
    y = intercept + slope * x
    y[count // 2] += wild
    low, found, high = theil_sen(x, y)
    assert found == pytest.approx(slope, abs=1e-6)
    assert low <= found <= high


@DETERMINISTIC
@given(st.lists(st.floats(0, 1), min_size=1, max_size=40))
def test_benjamini_hochberg_keeps_the_order_and_never_lowers_a_p_value(p_values):
    adjusted = benjamini_hochberg(p_values)
    assert all(p <= q <= 1 for p, q in zip(p_values, adjusted))
    ranked = sorted(zip(p_values, adjusted))
    assert all(a[1] <= b[1] for a, b in zip(ranked, ranked[1:]))
    # The largest p value is its own adjustment; the smallest at most its own times their number.
    assert max(adjusted) == pytest.approx(max(p_values))
    assert min(adjusted) <= min(1.0, min(p_values) * len(p_values)) + 1e-12


@DETERMINISTIC
@given(finite, st.floats(-10, 10), st.lists(st.floats(0.1, 3), min_size=2, max_size=20))
def test_line_sigma_sees_no_noise_on_a_line_however_its_x_are_spaced(intercept, slope, steps):
    x = np.cumsum([1.0, *steps])
    assert line_sigma(x, intercept + slope * x) == pytest.approx(0, abs=1e-9 * (1 + abs(intercept) + abs(slope)))


@pytest.mark.parametrize("spacing", ["even", "uneven"])
def test_line_sigma_recovers_the_noise_about_a_curve_and_counts_a_bend_as_noise(spacing):
    rng = np.random.default_rng(3)
    x = np.arange(400.0) if spacing == "even" else np.cumsum(rng.uniform(0.5, 2, 400))
    assert line_sigma(x, 2 * x + rng.normal(0, 0.1, 400)) == pytest.approx(0.1, rel=0.15)
    # A parabola is off the line through its neighbours by its bend alone: h² for a step of h.
    assert line_sigma(np.arange(10.0), np.arange(10.0) ** 2) > 0.5
    assert line_sigma([1.0, 2.0], [0.0, 5.0]) is None
