"""The statistics the fits, the crossovers and the comparison of runs share: Student's t, robust shifts, slopes and
spreads, p values adjusted for their number, and the bootstrap of where two series cross, with the noise between
runs that the repeats do not show."""

from __future__ import annotations

import functools
import math
from collections.abc import Callable, Iterable, Sequence
from statistics import NormalDist
from typing import Any

import numpy as np
from numpy.typing import NDArray

from quorvil_lab.text import number

Array = NDArray[np.float64]

Z_975 = 1.959964
"""The 97.5% quantile of the normal law: the reach of a two-sided 95% interval."""
EXACT_FREEDOM = 100
"""Up to this many degrees of freedom Student's t is inverted from its exact tail; beyond, the Cornish–Fisher
expansion about the normal law is closer than a float's digits that matter here, at a fraction of the cost."""
PAIRED_SAMPLES = 1_000
NORMAL_MAD = 0.6744898
"""The median distance of a normal draw from the centre, in standard deviations; between two draws, √2 times that."""


def student_p(t: float, freedom: int) -> float:
    """P(|T| ≥ t) for Student's t with a whole number of degrees of freedom, by the closed finite sums."""
    theta = math.atan(t / math.sqrt(freedom))
    cos2 = math.cos(theta) ** 2
    if freedom % 2:  # odd: 2/π·(θ + sin θ cos θ·(1 + 2/3·cos²θ + 2·4/(3·5)·cos⁴θ + …))
        term, total = 1.0, 1.0 if freedom > 1 else 0.0
        for k in range(1, (freedom - 1) // 2):
            term *= 2 * k / (2 * k + 1) * cos2
            total += term
        inside = 2 / math.pi * (theta + math.sin(theta) * math.cos(theta) * total)
    else:  # even: sin θ·(1 + 1/2·cos²θ + 1·3/(2·4)·cos⁴θ + …)
        term, total = 1.0, 1.0
        for k in range(1, freedom // 2):
            term *= (2 * k - 1) / (2 * k) * cos2
            total += term
        inside = math.sin(theta) * total
    return min(1.0, max(0.0, 1.0 - inside))


@functools.cache
def student_quantile(p: float, freedom: int | None) -> float:
    """The t that Student's t with `freedom` degrees exceeds in size with probability `p` (two-sided); None: the
    normal law. Cached: the comparison asks for the same few, point after point."""
    if freedom is not None and freedom < 1:
        raise ValueError("Student's t needs at least one degree of freedom")
    if freedom is None or freedom > EXACT_FREEDOM:
        z, v = NormalDist().inv_cdf(1 - p / 2), float(freedom or math.inf)
        return (
            z
            + (z**3 + z) / (4 * v)
            + (5 * z**5 + 16 * z**3 + 3 * z) / (96 * v**2)
            + (3 * z**7 + 19 * z**5 + 17 * z**3 - 15 * z) / (384 * v**3)
        )
    low, high = 0.0, 1.0
    while student_p(high, freedom) > p:
        low, high = high, 2 * high
    for _ in range(60):
        middle = (low + high) / 2
        low, high = (middle, high) if student_p(middle, freedom) > p else (low, middle)
    return high


def t_quantile_975(freedom: int) -> float:
    """The 97.5% quantile of Student's t: the reach of a two-sided 95% interval."""
    return student_quantile(0.05, freedom)


def two_sided_p(shift: float, noise: float, freedom: int | None = None) -> float:
    """Two-sided p value of `shift` against a noise of σ = `noise`: normal, or Student's t with `freedom` degrees."""
    if noise <= 0:
        return 1.0 if shift == 0 else 0.0
    z = abs(shift) / noise
    return math.erfc(z / math.sqrt(2)) if freedom is None else student_p(z, freedom)


def benjamini_hochberg(p_values: Sequence[float]) -> list[float]:
    """Benjamini–Hochberg adjusted p values: reject those below the level to keep false changes to that share."""
    if not p_values:
        return []
    p = np.asarray(p_values, dtype=float)
    order = np.argsort(p)
    ranked = p[order] * (len(p) / np.arange(1, len(p) + 1))  # m/m is exactly 1: the largest p value stays itself
    ranked = np.minimum.accumulate(ranked[::-1])[::-1]
    adjusted = np.empty_like(p)
    adjusted[order] = np.minimum(ranked, 1.0)
    return [float(q) for q in adjusted]


def paired(samples: Array | Sequence[float]) -> Array:
    """The samples that pairwise statistics pair up: all of them up to PAIRED_SAMPLES, beyond that that many
    evenly spaced order statistics (the smallest and largest included), so that memory and time stay bounded
    however many repeats a point holds: pairing 30,000 samples with 30,000 would take gigabytes."""
    values = np.asarray(samples, dtype=float)
    if len(values) <= PAIRED_SAMPLES:
        return values
    spaced: Array = np.sort(values)[np.linspace(0, len(values) - 1, PAIRED_SAMPLES).round().astype(int)]
    return spaced


def hodges_lehmann(base: Array | Sequence[float], new: Array | Sequence[float]) -> float:
    """The median of every difference new − base: the shift between two samples, robust to a wild value."""
    return float(np.median(np.subtract.outer(paired(new), paired(base))))


def theil_sen(x: Sequence[float] | Array, y: Sequence[float] | Array, reach: float = 1.0) -> tuple[float, float, float]:
    """The median of the slopes between every two points of distinct x, a line's slope that the few points a change
    of code moves do not pull, with the interval of `reach` normal σ about it (Sen's, from the ranks of those slopes:
    wide where x barely varies); (0, 0, 0) without two distinct x."""
    xs, ys = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    first, second = np.triu_indices(len(xs), 1)
    run = xs[second] - xs[first]
    distinct = run != 0
    if not np.any(distinct):
        return 0.0, 0.0, 0.0
    slopes = np.sort((ys[second] - ys[first])[distinct] / run[distinct])
    n, count = len(xs), len(slopes)
    # Kendall's S, which ranks the slopes, has this variance without ties.
    spread = reach * math.sqrt(n * (n - 1) * (2 * n + 5) / 18)
    low = slopes[max(0, math.floor((count - spread) / 2))]
    high = slopes[min(count - 1, math.ceil((count + spread) / 2))]
    return float(low), float(np.median(slopes)), float(high)


def median_sigma(distances: Sequence[float] | Array, spread: float | Array = math.sqrt(2)) -> float | None:
    """σ of a normal law from absolute distances, each made of its draws with `spread` times one draw's σ (√2:
    the distance between two draws); None without any."""
    if len(distances) == 0:
        return None
    return float(np.median(np.abs(distances) / spread)) / NORMAL_MAD


def line_sigma(x: Sequence[float] | Array, y: Sequence[float] | Array) -> float | None:
    """σ of one value of a curve taken as straight between neighbouring x, from each inner value's distance to the
    line through its two neighbours (None with fewer than three values). A bend between neighbours counts as noise
    too: it is what reading the curve as straight between them gets wrong."""
    xs, ys = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    if len(xs) < 3:
        return None
    # The inner value's weight is 1 and its neighbours' w and 1 − w, by how near each lies.
    w = (xs[2:] - xs[1:-1]) / (xs[2:] - xs[:-2])
    off_line = ys[1:-1] - (w * ys[:-2] + (1 - w) * ys[2:])
    return median_sigma(off_line, np.sqrt(1 + w**2 + (1 - w) ** 2))


def repeat_sigma(samples: Iterable[Array]) -> float | None:
    """σ of one log sample, from the distances between repeats of the same point, pooled over points."""
    distances = [_pair_distances(paired(logs)) for logs in samples]
    return median_sigma(np.concatenate(distances) if distances else [])


def _pair_distances(logs: Array) -> Array:
    """|a − b| over every pair of distinct repeats."""
    first, second = np.triu_indices(len(logs), 1)
    distances: Array = np.abs(logs[first] - logs[second])
    return distances


def spread_sigma(values: Sequence[float]) -> float:
    """σ of values about their median, robustly (0 for fewer than three values, which show no spread)."""
    if len(values) < 3:
        return 0.0
    return float(np.median(np.abs(np.subtract(values, np.median(values))))) / NORMAL_MAD


CHI2_1_95 = 3.841459
"""The 95% quantile of χ² with one degree of freedom: how far a profile of misfit may rise above its least within
a 95% interval of the one parameter it is a profile of."""


def broken_line(u: Array, v: Array, weights: Array, meet: float) -> Array:
    """The values at `u` of the line of two straight pieces joined at u = `meet`, fitted to `v` by least squares
    with `weights` (one over each value's error)."""
    design = np.vstack([np.ones_like(u), np.minimum(u - meet, 0.0), np.maximum(u - meet, 0.0)]).T
    coefficients, *_ = np.linalg.lstsq(design * weights[:, None], v * weights, rcond=None)
    fitted: Array = design @ coefficients
    return fitted


def weighted_slope(u: Array, v: Array, weights: Array) -> tuple[float, float]:
    """The slope of v against u by least squares with `weights` (one over each value's error), and its standard
    error: from the weights, or from the scatter about the line where that is wider than they say."""
    w2 = weights**2
    centre = float(np.sum(w2 * u) / np.sum(w2))
    spread = float(np.sum(w2 * (u - centre) ** 2))
    slope = float(np.sum(w2 * (u - centre) * v) / spread)
    intercept = float(np.sum(w2 * (v - slope * u)) / np.sum(w2))
    freedom = len(u) - 2
    scatter = float(np.sum(w2 * (v - intercept - slope * u) ** 2)) / freedom if freedom > 0 else 1.0
    return slope, math.sqrt(max(scatter, 1.0) / spread)


def profile_interval(grid: Sequence[float] | Array, misfit: Sequence[float] | Array) -> tuple[float, float]:
    """The 95% interval of a parameter from the profile of a χ² misfit over a grid of its values: the grid's
    values whose misfit lies within CHI2_1_95 of the least."""
    values, profile = np.asarray(grid, dtype=float), np.asarray(misfit, dtype=float)
    inside = values[profile <= profile.min() + CHI2_1_95]
    return float(inside.min()), float(inside.max())


def log_ratio_interval(
    ours: Sequence[float], theirs: Sequence[float], spread_from: Iterable[Sequence[float]] = ()
) -> tuple[float, float, float] | None:
    """The ratio ours / theirs of two samples of positive times with its 95% interval, as the comparison of runs
    estimates a change: the Hodges–Lehmann shift of their logs, with a standard error from the spread between
    repeats of one point, pooled over the samples of `spread_from` (the points of both series, so that one wild
    repeat of three does not decide it; else the two samples themselves), and Student's t of as many degrees of
    freedom as the pooled samples leave. None where no two repeats show a spread."""
    groups = [np.asarray(group, dtype=float) for group in (spread_from or (ours, theirs))]
    groups = [group for group in groups if len(group) and min(group) > 0]
    if not ours or not theirs or min(ours) <= 0 or min(theirs) <= 0:
        return None
    freedom = sum(len(group) - 1 for group in groups)
    sigma = repeat_sigma(np.log(group) for group in groups if len(group) > 1)
    if sigma is None or freedom < 1:
        return None
    shift = hodges_lehmann(np.log(np.asarray(theirs, dtype=float)), np.log(np.asarray(ours, dtype=float)))
    reach = t_quantile_975(freedom) * sigma * math.sqrt(1 / len(ours) + 1 / len(theirs))
    return math.exp(shift), math.exp(shift - reach), math.exp(shift + reach)


# Where two series of costs cross. Each is known at the sizes both measured; between two measured sizes both are
# taken as straight in log-log, so that their log ratio (the gap) is straight in log size and crosses zero once.

BOOTSTRAP_ROUNDS = 2_000
"""Resamples of the repeats behind an interval: its 2.5 and 97.5 percentiles move by less than a size's rounding."""
BOOTSTRAP_SEED = 20_261_218
"""Resampling is seeded, so that analysing the same file twice states the same intervals."""


def bootstrap(
    samples: Sequence[Sequence[float]],
    statistic: Callable[..., Any],
    rng: np.random.Generator,
    rounds: int = BOOTSTRAP_ROUNDS,
) -> Array:
    """The statistic of each point's samples redrawn with replacement, `rounds` times: an array of rounds × points.
    `statistic` reduces along `axis=1` (np.median, np.min)."""
    found = np.empty((rounds, len(samples)))
    for column, values in enumerate(samples):
        drawn = np.asarray(values, dtype=float)[rng.integers(0, len(values), size=(rounds, len(values)))]
        found[:, column] = statistic(drawn, axis=1)
    return found


def between_runs(log_x: Sequence[float] | Array, gap: Array, resampled: Array, rng: np.random.Generator) -> Array:
    """The resampled gaps (rounds × sizes) with the noise a separate run adds beyond the repeats' own: a whole point
    moves between runs (a busy machine slows all its repeats alike) by more than its repeats' spread says. That
    noise is read from the measured gap's distance to straight lines between neighbouring sizes, less the spread of
    a point's resamples, and drawn as a normal shift of each point in each resample."""
    seen = line_sigma(log_x, gap)
    if seen is None:
        return resampled
    within = float(np.median(np.var(resampled, axis=0)))
    extra = math.sqrt(max(0.0, seen**2 - within))
    shifted: Array = resampled + rng.normal(0.0, extra, resampled.shape)
    return shifted


def crossings(log_x: Sequence[float] | Array, gaps: Array) -> Array:
    """Where the gap (log a − log b; a row per resample, a column per size in growing `log_x`) turns from below
    zero (a cheaper) to above it (b cheaper), in log size: the split of the sizes that leaves fewest on the wrong
    side, the zero of the straight gap between the two sizes that bracket it. −inf where b is cheaper throughout,
    +inf where a is. Among splits equally good the middle one is taken, so that noise that flips one size widens the
    spread of the crossings rather than pulling them one way."""
    gaps = np.atleast_2d(np.asarray(gaps, dtype=float))
    xs = np.asarray(log_x, dtype=float)
    rows, sizes = gaps.shape
    # wrong[:, j]: sizes below split j where b is cheaper, plus sizes from j on where a is.
    above_zero = np.concatenate([np.zeros((rows, 1)), np.cumsum(gaps > 0, axis=1)], axis=1)
    below_zero = np.concatenate([np.cumsum((gaps < 0)[:, ::-1], axis=1)[:, ::-1], np.zeros((rows, 1))], axis=1)
    wrong = above_zero + below_zero
    best = wrong == wrong.min(axis=1, keepdims=True)
    order = np.cumsum(best, axis=1)
    middle = (best.sum(axis=1, keepdims=True) + 1) // 2
    split = np.argmax(best & (order == middle), axis=1)
    found = np.where(split == 0, -np.inf, np.inf)
    inside = (split > 0) & (split < sizes)
    rows_in = np.nonzero(inside)[0]
    j = split[rows_in]
    low, high = gaps[rows_in, j - 1], gaps[rows_in, j]  # low <= 0 <= high at the best split
    span = high - low
    fraction = np.divide(-low, span, out=np.full(len(rows_in), 0.5), where=span > 0)
    found[rows_in] = xs[j - 1] + fraction * (xs[j] - xs[j - 1])
    return found


def zeros(log_x: Sequence[float] | Array, gap: Sequence[float] | Array) -> list[float]:
    """Every log size where a straight gap between measured sizes meets zero: within each bracket whose ends lie on
    either side, and at each size where it is zero."""
    xs, ys = np.asarray(log_x, dtype=float), np.asarray(gap, dtype=float)
    found = [float(x) for x, y in zip(xs, ys) if y == 0]
    for i in range(len(xs) - 1):
        if ys[i] * ys[i + 1] < 0:
            found.append(float(xs[i] + ys[i] / (ys[i] - ys[i + 1]) * (xs[i + 1] - xs[i])))
    return sorted(found)


def percentiles(values: Array, low: float = 2.5, high: float = 97.5) -> tuple[float, float]:
    """The `low` and `high` percentiles of values that may be infinite, each one of the values (no interpolation
    between an infinity and a number)."""
    found = np.percentile(np.asarray(values, dtype=float), [low, high], method="inverted_cdf")
    return float(found[0]), float(found[1])


# A ratio of two times in words, read off its 95% interval: the one rule every statement of the lab follows.

ALIKE = 1.25
"""How far apart two times may be, either way, at the ends of their ratio's 95% interval, to read "about as fast"."""
CANNOT_TELL = "cannot tell at this size"
ALIKE_WORDS = "about as fast"


def ratio_words(ratio: float, low: float, high: float) -> str:
    """A time ratio ours / theirs in words, from its 95% interval [low, high]: 'k× faster' or 'k× slower' where
    the interval leaves out 1, 'about as fast' where it holds 1 and lies within ALIKE either way, and otherwise
    CANNOT_TELL. Every view words a ratio so."""
    if low > 1 or high < 1:
        factor = max(ratio, 1 / ratio)
        return f"{_times(factor)}× {'faster' if ratio < 1 else 'slower'}"
    if 1 / ALIKE <= low and high <= ALIKE:
        return ALIKE_WORDS
    return CANNOT_TELL


def _times(factor: float) -> str:
    """A factor to the digits that tell it from 1: 1.04, 1.5, 12."""
    return f"{factor:.2f}" if factor < 1.1 else f"{factor:.1f}" if factor < 10 else number(round(factor))
