"""Growth fitting: the log-log slope with its 95% confidence interval, and the best model of growth."""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import NDArray

from quorvil_lab.results import Series

Array = NDArray[np.float64]

MIN_POINTS = 3
"""The fewest points a series needs: a slope with a confidence interval needs one degree of freedom."""

# Two-sided 95% quantiles of Student's t for 1 to 30 degrees of freedom.
_T975 = (
    12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
    2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
    2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042,
)  # fmt: skip
_Z975 = 1.959964


def t_quantile_975(degrees_of_freedom: int) -> float:
    """The 97.5% quantile of Student's t: a table up to 30 degrees, then the Cornish-Fisher expansion."""
    if degrees_of_freedom < 1:
        raise ValueError("Student's t needs at least one degree of freedom")
    if degrees_of_freedom <= len(_T975):
        return _T975[degrees_of_freedom - 1]
    z, v = _Z975, float(degrees_of_freedom)
    return (
        z
        + (z**3 + z) / (4 * v)
        + (5 * z**5 + 16 * z**3 + 3 * z) / (96 * v**2)
        + (3 * z**7 + 19 * z**5 + 17 * z**3 - 15 * z) / (384 * v**3)
    )


@dataclass(frozen=True)
class Model:
    """A model of growth t = c * f(x), fitted as log t = log c + log f(x)."""

    key: str
    log_f: Callable[[Array], Array]
    complexity: int

    def name(self, x_name: str = "n") -> str:
        """The model written with the series' size variable, such as 'E log E' or 'n·W'."""
        x = f"({x_name})" if any(c in x_name for c in "·* ") else x_name
        return {
            "1": "constant",
            "log": f"log {x}",
            "x": x_name,
            "xlogx": f"{x_name} log {x}",
            "x2": f"{x}²",
            "x3": f"{x}³",
        }[self.key]


MODELS: tuple[Model, ...] = (
    Model("1", lambda x: np.zeros_like(x), 0),
    Model("log", lambda x: np.log(np.log(x)), 1),
    Model("x", lambda x: np.log(x), 2),
    Model("xlogx", lambda x: np.log(x) + np.log(np.log(x)), 3),
    Model("x2", lambda x: 2 * np.log(x), 4),
    Model("x3", lambda x: 3 * np.log(x), 5),
)

NEAR_TIE_AIC = 2.0
"""Models whose AIC is within this of the best one count as a tie, and the simplest of them wins."""


class FitError(ValueError):
    """A series that cannot be fitted, such as one with too few points."""


@dataclass(frozen=True)
class Fit:
    """The fitted growth of one series."""

    x_name: str
    slope: float
    slope_ci: float
    model: Model
    coefficients: dict[str, float]
    aic: dict[str, float]
    points: int

    @property
    def coefficient(self) -> float:
        """c of the chosen model t = c·f(x)."""
        return self.coefficients[self.model.key]

    @property
    def model_name(self) -> str:
        return self.model.name(self.x_name)

    def describe(self) -> str:
        """As in the summary table: 'n log n (slope 1.07 ± 0.03)'."""
        return f"{self.model_name} (slope {self.slope:.2f} ± {self.slope_ci:.2f})"

    def predict(self, x: Array, model: str | None = None) -> Array:
        """The chosen model's times at x, or those of another model (by key) fitted to the same points."""
        chosen = self.model if model is None else next(m for m in MODELS if m.key == model)
        return np.asarray(self.coefficients[chosen.key] * np.exp(chosen.log_f(x)), dtype=np.float64)


def _log_sigma(medians: Array, q1: Array, q3: Array, repeats: Array) -> Array:
    """Standard error of each log median, from the spread of its samples in log space.

    A floor of 2% plus half a unit of the clock's resolution keeps a point whose repeats all read the
    same from taking all the weight.
    """
    spread = (np.log(q3) - np.log(q1)) / 1.349 / np.sqrt(repeats)
    return np.maximum(spread, 0.02 + 0.5 / medians)


def fit_points(
    x: Sequence[float],
    medians: Sequence[float],
    q1: Sequence[float] | None = None,
    q3: Sequence[float] | None = None,
    repeats: Sequence[int] | None = None,
    x_name: str = "n",
) -> Fit:
    """Fits medians of time (or any positive cost) against sizes x.

    The slope of log(time) against log(x) comes from ordinary least squares with a 95% confidence
    interval from Student's t. The model is chosen among constant, log x, x, x log x, x², x³ by least
    squares in log space weighted by each point's log-space standard error; AIC ranks the models and,
    among those within NEAR_TIE_AIC of the best, the simplest wins.
    """
    xs, ys = np.asarray(x, dtype=np.float64), np.asarray(medians, dtype=np.float64)
    if len(xs) != len(ys):
        raise FitError("sizes and times differ in length")
    if len(xs) < MIN_POINTS:
        raise FitError(f"too short to fit: {len(xs)} point(s), at least {MIN_POINTS} needed")
    if np.any(xs <= 1):
        raise FitError("sizes must exceed 1 to fit in log space")
    if np.any(ys <= 0):
        raise FitError("a time of zero, below the clock's resolution: too small to fit")
    if len(np.unique(xs)) < 2:
        raise FitError("too short to fit: all points have the same size")
    lx, ly = np.log(xs), np.log(ys)

    q1s = np.asarray(q1 if q1 is not None else medians, dtype=np.float64)
    q3s = np.asarray(q3 if q3 is not None else medians, dtype=np.float64)
    reps = np.asarray(repeats if repeats is not None else [1] * len(xs), dtype=np.float64)
    weights = 1 / _log_sigma(ys, np.maximum(q1s, 1e-12), np.maximum(q3s, 1e-12), reps) ** 2
    weights /= weights.mean()

    # The slope by ordinary least squares: weights estimated from a few repeats would make its
    # interval too narrow.
    design = np.vstack([lx, np.ones_like(lx)]).T
    (slope, intercept), *_ = np.linalg.lstsq(design, ly, rcond=None)
    residuals = ly - (slope * lx + intercept)
    dof = len(xs) - 2
    sxx = float(np.sum((lx - lx.mean()) ** 2))
    slope_ci = t_quantile_975(dof) * math.sqrt(float(np.sum(residuals**2)) / dof / sxx)

    aic: dict[str, float] = {}
    coefficients: dict[str, float] = {}
    for model in MODELS:
        shape = model.log_f(xs)
        log_c = float(np.sum(weights * (ly - shape)) / np.sum(weights))
        rss = float(np.sum(weights * (ly - shape - log_c) ** 2))
        aic[model.key] = len(xs) * math.log(max(rss / len(xs), 1e-300)) + 2
        coefficients[model.key] = math.exp(log_c)
    best = min(aic.values())
    chosen = min((m for m in MODELS if aic[m.key] <= best + NEAR_TIE_AIC), key=lambda m: m.complexity)
    return Fit(x_name, float(slope), slope_ci, chosen, coefficients, aic, len(xs))


def fit_series(series: Series) -> Fit:
    """Fits a measured series by its medians, weighting each point by the spread of its samples."""
    quartiles = [p.quartiles for p in series.points]
    return fit_points(
        [p.x for p in series.points],
        [p.median for p in series.points],
        [q[0] for q in quartiles],
        [q[1] for q in quartiles],
        [len(p.samples) for p in series.points],
        series.x_name,
    )


def try_fit(series: Series) -> Fit | None:
    """The fit of a series, or None when it cannot be fitted (too short, or cut too early)."""
    try:
        return fit_series(series)
    except FitError:
        return None


@dataclass(frozen=True)
class Line:
    """A straight line y = intercept + slope * x fitted by least squares."""

    intercept: float
    slope: float


def fit_line(x: Sequence[float], y: Sequence[float]) -> Line:
    """Ordinary least squares of y on x; the hashing plots read the cost of one probe off its slope."""
    if len(x) < 2 or len(set(x)) < 2:
        raise FitError("a line needs at least two distinct x values")
    slope, intercept = np.polyfit(np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64), 1)
    return Line(float(intercept), float(slope))
