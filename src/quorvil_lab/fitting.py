"""Growth fitting: the log-log slope with its 95% confidence interval, and the verdict: the growth classes that
describe a series."""

from __future__ import annotations

import itertools
import math
import statistics
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass, replace

import numpy as np
from numpy.typing import NDArray

from quorvil_lab import checks
from quorvil_lab.errors import FitError
from quorvil_lab.growth import BY_KEY, KEYS, log_factor_above
from quorvil_lab.measure import OWN_CLOCK
from quorvil_lab.results import PEAK_BYTES, UNIT_SECONDS, Point, Regimes, Series, Space, Verdict
from quorvil_lab.results import model_names as model_names  # read from here by the views and notebooks
from quorvil_lab.stats import Z_975, broken_line, profile_interval, t_quantile_975, weighted_slope
from quorvil_lab.text import counted

Array = NDArray[np.float64]

MIN_POINTS = 3
"""The fewest points a series needs: a slope with a confidence interval needs one degree of freedom."""


@dataclass(frozen=True)
class PowerLaw:
    """The straight line through log time against log size that the plots draw: time = e^intercept · x^slope,
    with the half-width of the slope's 95% interval."""

    slope: float
    slope_ci: float
    intercept: float


def power_law(x: Sequence[float], medians: Sequence[float]) -> PowerLaw:
    """The slope of log(time) against log(x) by ordinary least squares, with its 95% interval from Student's t;
    raises FitError where the points cannot give one."""
    xs, ys = np.asarray(x, dtype=np.float64), np.asarray(medians, dtype=np.float64)
    if len(xs) != len(ys):
        raise FitError("sizes and times differ in length")
    if len(xs) < MIN_POINTS:
        raise FitError(f"too short to fit: {counted(len(xs), 'point')}, at least {MIN_POINTS} needed")
    if np.any(xs <= 1):
        raise FitError("sizes must exceed 1 to fit in log space")
    if np.any(ys <= 0):
        raise FitError("a time of zero, below the clock's resolution: too small to fit")
    if len(np.unique(xs)) < 2:
        raise FitError("too short to fit: all points have the same size")
    lx, ly = np.log(xs), np.log(ys)
    design = np.vstack([lx, np.ones_like(lx)]).T
    (slope, intercept), *_ = np.linalg.lstsq(design, ly, rcond=None)
    sxx = float(np.sum((lx - lx.mean()) ** 2))
    slope_ci = _slope_interval(ly - (slope * lx + intercept), len(xs) - 2, sxx)
    assert slope_ci is not None  # MIN_POINTS leaves a degree of freedom
    return PowerLaw(float(slope), slope_ci, float(intercept))


CLOCK_TICKS = {OWN_CLOCK: 1e-6}
"""Seconds of one tick of a series' clock: the algorithms' own clocks read whole microseconds. Any other clock is
the lab's, which reads nanoseconds."""
LAB_CLOCK_TICK = 1e-9


def fitted_points(series: Series) -> list[Point]:
    """The points a fit reads, each above the resolution of the clock it is read on.

    A reading of one tick or none says only that the call was shorter than the clock can tell, and would bend
    any line drawn through it. Where the series' own clock (whole microseconds) cannot tell some of its points,
    the whole series is read on the lab's CPU clock around the call, which reads nanoseconds and was read on
    every run: one clock for every point, so that no step between clocks passes for growth. Without those
    readings, the points the own clock cannot tell are left out.
    """
    scale = UNIT_SECONDS.get(series.unit)
    if scale is None:
        return list(series.points)
    tick = CLOCK_TICKS.get(series.timer, LAB_CLOCK_TICK) / scale * (1 + 1e-9)
    if all(p.median > tick for p in series.points):
        return list(series.points)
    lab_tick = LAB_CLOCK_TICK / scale * (1 + 1e-9)
    if all(len(p.cpu_samples) == len(p.samples) and min(p.cpu_samples) > lab_tick for p in series.points):
        return [replace(p, samples=list(p.cpu_samples)) for p in series.points]
    return [p for p in series.points if p.median > tick]


def series_power_law(series: Series) -> PowerLaw | None:
    """The power law of a measured series' medians over the points above its clock's resolution (see
    `fitted_points`); None when it cannot be fitted (too short, or cut too early)."""
    points = fitted_points(series)
    try:
        return power_law([p.x for p in points], [p.median for p in points])
    except FitError:
        return None


@dataclass(frozen=True)
class Line:
    """A straight line y = intercept + slope * x fitted by least squares, neither term below zero."""

    intercept: float
    slope: float
    slope_ci: float | None = None
    """Half-width of the slope's 95% interval; None where no degree of freedom is left or the slope was dropped."""
    dropped: str | None = None
    """"intercept" or "slope": the term whose least-squares value fell below zero, fixed at zero and the other
    refitted. A fixed cost, or a cost per unit of work, is never negative."""


def fit_line(x: Sequence[float], y: Sequence[float]) -> Line:
    """Least squares of y on x with both terms 0 or more; the hashing plots read the cost of one probe off its
    slope. Where the free fit gives a negative term, that term is dropped (see `Line.dropped`)."""
    if len(x) < 2 or len(set(x)) < 2:
        raise FitError("a line needs at least two distinct x values")
    xs, ys = np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)
    slope, intercept = (float(v) for v in np.polyfit(xs, ys, 1))
    if intercept < 0:  # through the origin
        slope = float(np.dot(xs, ys) / np.dot(xs, xs))
        if slope >= 0:
            return Line(0.0, slope, _slope_interval(ys - slope * xs, len(xs) - 1, float(np.dot(xs, xs))),
                        "intercept")  # fmt: skip
    if slope < 0 or intercept < 0:  # a constant: the mean, with no slope to give an interval
        return Line(max(float(ys.mean()), 0.0), 0.0, None, "slope")
    sxx = float(np.sum((xs - xs.mean()) ** 2))
    return Line(intercept, slope, _slope_interval(ys - (slope * xs + intercept), len(xs) - 2, sxx))


def _slope_interval(residuals: Array, dof: int, sxx: float) -> float | None:
    """Half-width of a least-squares slope's 95% interval from its residuals; None without a degree of freedom."""
    if dof < 1:
        return None
    return t_quantile_975(dof) * math.sqrt(float(np.sum(residuals**2)) / dof / sxx)


# The verdict. Each class is the family of curves a + b·g + c·f with every coefficient 0 or more: f the class's
# own term, g the slower terms below it. Lower-order terms only ever flatten a curve on log-log axes, so no
# cost of n can pass for n log n, which climbs faster than n everywhere. A class counts only where its own
# term makes at least LEADING_SHARE of the fitted time at the largest size measured: the slower terms may
# bend the curve at small sizes (a call's fixed cost), not pass for the class at large ones. Every class
# whose best such curve is not clearly worse than the best class joins the verdict, so a range that cannot
# separate two classes names both, and no noise decides a tie.

LEADING_SHARE = 0.98
NOISE_FLOOR = 0.1
"""The relative error every point is given: its spread over a few repeats is itself too noisy to weigh by, and
would let one run's luck decide what the next run's verdict is."""
CLEARLY_WORSE = 36.0
"""How much higher a class's weighted squared misfit (χ²) must be than the best class's to be excluded: six
errors of NOISE_FLOOR, so that a shape the noise of a busy machine could give is never ruled out."""


def _term(key: str, x: Array) -> Array:
    """The class's own term x^power · (log x)^log_power at sizes x."""
    growth = BY_KEY[key]
    term: Array = x**growth.power * np.log(x) ** growth.log_power
    return term


def _below(key: str) -> tuple[str, ...]:
    """The slower terms a class's curve may add: a constant and the powers of x below it, with or without their
    log factor; never log x alone, which no cost below the class's own would add."""
    slower = KEYS[: KEYS.index(key)]
    return tuple(k for k in slower if BY_KEY[k].power > 0 or BY_KEY[k].log_power == 0)


def class_misfit(x: Array, y: Array, sigma: Array, key: str) -> float:
    """The least χ² of the class `key` over the measured points: Σ((curve − y) / (σ·y))².

    A small quadratic programme: every face of its feasible set (which terms are zero, whether the leading
    share is held at its bound) is solved by least squares, and the best feasible solution wins.
    """
    keys = (*_below(key), key)
    # Each column scaled to 1 at the largest size, so that the share constraint reads in coefficients.
    columns = np.array([_term(k, x) / _term(k, np.array([x.max()]))[0] for k in keys]).T
    design = columns / (y * sigma)[:, None]
    target = 1 / sigma
    lead = len(keys) - 1
    share = np.full(len(keys), -LEADING_SHARE)
    share[lead] += 1
    best = math.inf
    for size in range(lead + 1):
        for lower in itertools.combinations(range(lead), size):
            chosen = [*lower, lead]
            for coefficients in _face_solutions(design[:, chosen], target, share[chosen]):
                if np.all(coefficients >= -1e-12) and share[chosen] @ coefficients >= -1e-12:
                    best = min(best, float(np.sum((design[:, chosen] @ coefficients - target) ** 2)))
    return best


def _face_solutions(design: Array, target: Array, share: Array) -> list[Array]:
    """Least squares on the chosen terms: free, and with the leading share held at its bound."""
    free, *_ = np.linalg.lstsq(design, target, rcond=None)
    size = design.shape[1]
    system = np.zeros((size + 1, size + 1))
    system[:size, :size] = design.T @ design
    system[:size, size] = system[size, :size] = share
    try:
        bound = np.linalg.solve(system, np.concatenate([design.T @ target, [0.0]]))[:size]
    except np.linalg.LinAlgError:
        return [free]
    return [free, bound]


def misfits(
    x: Sequence[float] | Array,
    y: Sequence[float] | Array,
    sigma: Sequence[float] | Array,
    floor: str = "1",
    ceiling: str = "x3",
) -> dict[str, float]:
    """The least χ² of each class among `floor`, `ceiling` and the classes between them, slowest first."""
    xs, ys, sigmas = (np.asarray(v, dtype=np.float64) for v in (x, y, sigma))
    return {key: class_misfit(xs, ys, sigmas, key) for key in KEYS[KEYS.index(floor) : KEYS.index(ceiling) + 1]}


def judge(
    x: Sequence[float], y: Sequence[float], sigma: Sequence[float] | Array, floor: str = "1", ceiling: str = "x3"
) -> tuple[str, ...]:
    """The classes that describe times `y` at sizes `x` (relative errors `sigma`) about as well as the best,
    among `floor`, `ceiling` and the classes between them."""
    return _about_the_best(misfits(x, y, sigma, floor, ceiling))


def _about_the_best(misfit: Mapping[str, float]) -> tuple[str, ...]:
    best = min(misfit.values())
    return tuple(key for key, value in misfit.items() if value <= best + CLEARLY_WORSE)


# Regimes. A series whose slope on log-log axes changes within the range by more than its noise (probes that stay
# flat until a table outgrows the values its hash takes, then grow as n) follows no one class: two straight
# pieces joined where they meet are fitted to its logs, the meeting size tried along a fine grid between each two
# neighbouring sizes. They replace the one-class verdict only where they fit better than it by more than
# CLEARLY_WORSE (the same noise floors) and each piece holds enough points (REGIME_POINTS); each piece is then
# judged by the classes as a whole series is. The gaps between sizes are tried from the best fit down, and the
# first whose pieces the classes judge names the regimes, unless the pieces share a class (one class may then
# describe both) or their slopes, each fitted alone, differ by less than their scatter allows (an erratic series
# is not two regimes): the series then has one regime after all. Where they meet is the best meeting size in that
# gap, its 95% interval the sizes, in any gap, whose misfit is within CHI2_1_95 of that gap's least (the profile
# of the misfit).

REGIME_POINTS = 2
"""The fewest points a piece of a series holds: with the piece beside it and the size where they meet, two
points fix its slope. A piece holds a third of the series' points at least, too: a bend made by the last point
or two of a long series is as likely a wild point as a regime."""
GRID_STEPS = 24
"""Meeting sizes tried between two neighbouring sizes measured."""


def regimes(
    x: Sequence[float], y: Sequence[float], sigma: Sequence[float], floor: str, ceiling: str, one_class: float
) -> Regimes | None:
    """Two regimes of values `y` at growing sizes `x` (relative errors `sigma`), where two pieces fit them better
    than the best single class (least χ² `one_class`) beyond the noise; None where they do not."""
    xs, ys, sigmas = (np.asarray(v, dtype=np.float64) for v in (x, y, sigma))
    if len(xs) < 2 * REGIME_POINTS + 1 or np.any(np.diff(xs) <= 0):
        return None
    u, v = np.log(xs), np.log(ys)
    fewest = max(REGIME_POINTS, -(-len(xs) // 3))
    gaps = []
    for split in range(fewest, len(xs) - fewest + 1):
        grid = np.linspace(u[split - 1], u[split], GRID_STEPS + 1)
        profile = np.array([_misfit(np.exp(broken_line(u, v, 1 / sigmas, meet)), ys, sigmas) for meet in grid])
        gaps.append((float(profile.min()), split, grid, profile))
    for least, split, grid, profile in sorted(gaps, key=lambda gap: gap[0]):
        if one_class - least <= CLEARLY_WORSE:
            return None
        judged = [_about_the_best(misfits(xs[part], ys[part], sigmas[part], floor, ceiling))
                  for part in (slice(None, split), slice(split, None))]  # fmt: skip
        (below, below_error), (above, above_error) = (
            weighted_slope(u[part], v[part], 1 / sigmas[part]) for part in (slice(None, split), slice(split, None))
        )
        if abs(above - below) <= Z_975 * math.hypot(below_error, above_error):
            continue  # the slope changes within the pieces' own scatter: an erratic series, not two regimes
        if all(len(models) <= MOST_CLASSES for models in judged) and not set(judged[0]) & set(judged[1]):
            meet = float(grid[np.argmin(profile)])
            # Over every gap, against this gap's least: a meeting size at the edge of its gap may be as likely
            # just beyond it.
            every = np.concatenate([gap[2] for gap in gaps]), np.concatenate([gap[3] for gap in gaps])
            low, high = profile_interval(every[0], np.maximum(every[1], least))
            return Regimes(judged[0], judged[1], math.exp(meet), math.exp(min(low, meet)), math.exp(max(high, meet)))
    return None


def _misfit(curve: Array, y: Array, sigma: Array) -> float:
    """χ² of a curve against the values as a class's is counted: Σ((curve − y) / (σ·y))²."""
    return float(np.sum(((curve - y) / (sigma * y)) ** 2))


MOST_CLASSES = 2
"""A verdict names at most this many classes; a series that leaves more open is too short or too noisy to judge."""
FLOOR_PARAM = "floor"
"""The series parameter that holds the slowest class its contender's work can grow as (a sort reads every element:
"x"); classes below it are never offered. Contenders declare it, so every series of theirs carries it."""
CEILING_PARAM = "ceiling"
"""The series parameter that holds the fastest class its contender's work can grow as (a sort that compares each
pair at most once: "x2"); classes above it are never offered."""


def log_factor_slope(low: float, high: float) -> float:
    """What a log factor adds to the slope of log time against log size between sizes `low` and `high`."""
    return math.log(math.log(high) / math.log(low)) / math.log(high / low)


def separated(models: tuple[str, ...], x: Sequence[float], slope: float, slope_ci: float) -> tuple[str, ...]:
    """A class alone where the verdict also names the class a log factor above it, but the slope's 95% interval
    lies below the slope that the log factor alone would reach over the measured range."""
    if len(models) != 2 or log_factor_above(models[0]) != models[1] or min(x) <= 1 or min(x) == max(x):
        return models
    pure = BY_KEY[models[0]].power
    return models[:1] if slope + slope_ci < pure + log_factor_slope(min(x), max(x)) else models


COUNT_NOISE_FLOOR = 0.02
"""The relative error of a point's operation count: it varies only with the input drawn, by a few percent at the
smallest sizes of a random input, and not at all with the machine."""
COUNTED = ("comparisons", "steps")
"""Operation counts a verdict is judged on, where every point of a series holds one: exact, they do not vary with
how fast the machine ran, as even its CPU clock does (by a fifth over seconds, on a shared machine)."""


def verdict_basis(series: Series, counted: Iterable[str] = ()) -> tuple[str, list[Point], list[float]]:
    """What a series' verdict is judged on, with the points that hold it: its operation count where every point
    holds one (`counted` first), those counted past its timed points included; else the time of its timed points."""
    points = series.counted_points
    for key in (*counted, *COUNTED):
        counts = [p.counts.get(key, 0.0) for p in points]
        if series.points and min(counts) > 0:
            return key, points, counts
    return "time", series.points, [paced(p) for p in series.points]


def paced(point: Point) -> float:
    """A point's CPU time over the reference work's, run by run (their median), where the reference was run:
    both slow down alike in a slow spell of the machine. Else the fastest CPU-clock sample, which a busy
    machine or an interrupted run only ever adds to."""
    runs, fastest = paced_runs(point)
    return min(runs) if fastest else statistics.median(runs)


def paced_runs(point: Point) -> tuple[list[float], bool]:
    """What `paced` reads of a point, run by run: each run's CPU time over the reference's, of which it takes the
    median, or (True) the CPU-clock samples, of which it takes the fastest. A resample of the runs is summarised
    alike."""
    cpu = point.cpu_samples or point.samples
    if len(point.reference_samples) != len(cpu):
        return list(cpu), True
    return [c / r for c, r in zip(cpu, point.reference_samples)], False


def verdict(series: Series, counted: Mapping[str, str] | None = None) -> Verdict | None:
    """The growth verdict of a measured series; None when it cannot be fitted.

    The classes are judged on what `verdict_basis` gives (`counted`: its kind's own counts, each with the count of
    its standard error, or ''), over the points above the clock's resolution, and never below the series' floor
    (see FLOOR_PARAM); the slope, as the plots show it, comes from the series' own samples. Where the slope's
    interval, read on the algorithm's own clock, tells a class from the one a log factor above it, it is named
    alone (see `separated`); where more than MOST_CLASSES stay open, none is named: too few points to judge.
    """
    checks.of_type(series, Series, "verdict's series")
    counted = counted or {}
    fit = series_power_law(series)
    basis, points, values = verdict_basis(series, counted)
    if basis == "time":  # a count is read exactly whatever the clock; a time only above the clock's resolution
        basis, points, values = verdict_basis(replace(series, points=fitted_points(series), counted=[]), counted)
    if fit is None or not values or min(values) <= 0:
        return None
    noise = NOISE_FLOOR if basis == "time" else COUNT_NOISE_FLOOR
    # A count that is a mean over a sample is known no better than its standard error.
    error = counted.get(basis, "")
    sigma = [max(noise, p.counts.get(error, 0.0) / value) for p, value in zip(points, values)]
    sizes = [p.x for p in points]
    floor, ceiling = series.params.get(FLOOR_PARAM, "1"), series.params.get(CEILING_PARAM, "x3")
    floor, ceiling = floor if floor in BY_KEY else "1", ceiling if ceiling in BY_KEY else "x3"
    misfit = misfits(sizes, values, sigma, floor, ceiling)
    models = _about_the_best(misfit)
    slope, slope_ci = round(fit.slope, 4), round(fit.slope_ci, 4)
    two = regimes(sizes, values, sigma, floor, ceiling, min(misfit.values()))
    if two is not None:
        return Verdict(two.above, slope, slope_ci, round(fit.intercept, 6), basis, two)
    if len(models) > MOST_CLASSES:
        models = ()
    elif series.timer == OWN_CLOCK:
        # A time read around a call carries the call's fixed cost, which flattens its slope at small sizes
        # enough to hide a log factor; an algorithm's own clock reads its work alone.
        models = separated(models, [p.x for p in points if p.samples], slope, slope_ci)  # the timed sizes
    return Verdict(models, slope, slope_ci, round(fit.intercept, 6), basis)


SPACE_NOISE_FLOOR = NOISE_FLOOR
"""The relative error of a point's peak bytes, as of a time: exact for a given input, they vary with it (the chains
a hash makes, the runs a merge finds)."""


SPACE_SLOPE_UNKNOWN = 1.0
"""The half-width of a memory slope's 95% interval beyond which the points cannot tell n from n², nor n² from n³."""


def space_verdict(space: Space) -> Verdict | None:
    """The growth class of the memory a series' calls add, by the same classifier as its time, judged on the peak
    bytes against the series' own size, between the space's floor and ceiling; None where fewer than MIN_POINTS
    sizes were measured, or its sizes cannot be fitted in log space (load factors).

    A call that allocated nothing at any size is constant at once: there is no curve to fit. Otherwise the sizes
    where it allocated nothing are left out, as a log axis cannot hold them."""
    measured = space.measured
    if len(measured) < MIN_POINTS:
        return None
    if all(p.peak_bytes == 0 for p in measured):
        return Verdict(("1",), 0.0, 0.0, 0.0, PEAK_BYTES)
    held = [p for p in measured if p.peak_bytes]
    sizes, peaks = [p.x for p in held], [float(p.peak_bytes or 0) for p in held]
    try:
        fit = power_law(sizes, peaks)
    except FitError:
        return None
    floor, ceiling = (
        bound if bound in BY_KEY else default for bound, default in ((space.floor, "1"), (space.ceiling, "x3"))
    )
    models = judge(sizes, peaks, [SPACE_NOISE_FLOOR] * len(peaks), floor, ceiling)
    # A Python call's peak is lumpy (the interpreter's own small allocations come and go): where a few such peaks
    # leave the slope unknown by more than a power of the size, no class is named rather than one that is not there.
    if len(models) > MOST_CLASSES or fit.slope_ci > SPACE_SLOPE_UNKNOWN:
        models = ()
    # Bytes are read exactly, with no fixed cost of a call to flatten their slope: its interval tells a log factor.
    models = separated(models, sizes, fit.slope, fit.slope_ci)
    return Verdict(models, round(fit.slope, 4), round(fit.slope_ci, 4), round(fit.intercept, 6), PEAK_BYTES)
