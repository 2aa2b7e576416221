"""Two runs compared: per series and size, how much faster or slower the new run is, and whether that is real.

The rule, for every time series present in both runs and every size measured in both:

- Ratio. The change is estimated on log times by Hodges–Lehmann: the median of every difference
  log(new sample) − log(base sample), so that one wild repeat out of three moves it little. The
  ratio new/base is its exponential; units are converted to seconds first, so the runs may differ
  in unit.
- Noise. Three repeats cannot judge a point alone (with 3 against 3 samples the smallest two-sided
  p value of an exact rank test is 0.1), so each point is judged against the noise that the two
  runs show around it, measured at every level where runs move apart without any change of code:
  * repeats: the median distance between two repeats of one point, pooled over every size of the
    series in both runs, gives σ of one log sample, and the point's change a standard error of
    σ·√(1/n_base + 1/n_new);
  * sizes: the median distance between the log ratios of neighbouring sizes, pooled over the
    experiment, gives the jitter of one point between runs (neighbours rather than the series'
    average, so that a change growing with size is not taken for noise). A point's own noise is
    the larger of these two;
  * series and experiments: a shared machine is busier at some moments than others, so whole
    series (measured one after the other) and whole experiments move apart between runs. The spread
    of series' levels (median log ratios) about their experiment's level, and of the experiments'
    levels about one another, added in quadrature, is the level noise, added to every point's.
    Spreads are taken about medians, not about 1: a change shared by everything (another machine)
    stays visible, and the few series that a change of code touches do not count as noise.
  All spreads are medians of distances scaled to a normal σ, so that a few wild values do not
  inflate them.
- Test and interval. A point is tested alone (normal law of log ratio / noise, two-sided), and
  also with its series when it agrees with the series' level: the series' precision-weighted
  mean log ratio is tested against its standard error and the level noise, with Student's t of
  Welch's degrees of freedom, since the level noise rests on a handful of experiments. The point
  takes the smaller p value, so eight sizes that agree can settle what three repeats cannot.
  Hundreds of points would show false changes at 5% each, so p values are adjusted for the
  number of points compared (Benjamini–Hochberg over the whole comparison): a point is "slower" or
  "faster" when its adjusted p value is below 0.05, and "same" otherwise. The 95% interval of the
  ratio is exp(log ratio ± 1.96·noise), with the point's own and the level noise; it is not adjusted.

Series whose unit is not a time (ratios of quality, counts) are left out; so are points whose
samples are not all positive, since their ratio is not defined.
"""

from __future__ import annotations

import math
from collections import Counter
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from typing import Any

import numpy as np

from quorvil_lab import display
from quorvil_lab.analysis import busy_warning
from quorvil_lab.codec import At, document
from quorvil_lab.errors import NothingInCommon
from quorvil_lab.fitting import Z_975
from quorvil_lab.results import UNIT_SECONDS, Experiment, Results, Series, model_names
from quorvil_lab.text import counted, number

SCHEMA = "quorvil-lab-comparison"
SCHEMA_VERSION = 1
CHANGES = ("faster", "slower", "same")
SIGNIFICANCE = 0.05
LEAST_FREEDOM = 3
PAIRED_SAMPLES = 1_000
# The median distance of a normal draw from the centre, in standard deviations; between two draws, √2 times that.
NORMAL_MAD = 0.6744898


@dataclass(frozen=True)
class PointChange:
    """The change at one size: ratio new/base with its 95% interval, p values and the verdict."""

    x: float
    ratio: float
    low: float
    high: float
    p_value: float
    p_adjusted: float
    change: str


@dataclass
class SeriesChange:
    """One series measured in both runs, point by point."""

    experiment: str
    experiment_id: str
    family: str
    label: str
    group: str
    x_name: str
    points: list[PointChange] = field(default_factory=list)
    verdict_change: str | None = None

    @property
    def title(self) -> str:
        return f"{self.label}, {self.group}"

    def changed(self, change: str) -> list[PointChange]:
        return [p for p in self.points if p.change == change]

    @property
    def largest(self) -> PointChange | None:
        """The significant change furthest from a ratio of 1, or None when every point is within noise."""
        changed = [p for p in self.points if p.change != "same"]
        return max(changed, key=lambda p: abs(math.log(p.ratio)), default=None)


@dataclass(frozen=True)
class SummaryLine:
    """A series that got faster or slower somewhere, with its largest change."""

    series: SeriesChange
    change: str
    sizes: int
    largest: PointChange


@dataclass
class Comparison:
    """Everything `compare` found, with what is needed to say which runs were compared."""

    base: dict[str, Any]
    new: dict[str, Any]
    warnings: list[str]
    series: list[SeriesChange]

    def summary(self) -> tuple[list[SummaryLine], list[SummaryLine], list[SeriesChange]]:
        """The series that got slower and faster, largest change first, and those that stayed within noise.

        A series that got slower at some sizes and faster at others is listed in both.
        """
        lines: dict[str, list[SummaryLine]] = {"slower": [], "faster": []}
        for series in self.series:
            for change, found in lines.items():
                points = series.changed(change)
                if points:
                    largest = max(points, key=lambda p: abs(math.log(p.ratio)))
                    found.append(SummaryLine(series, change, len(points), largest))
        for found in lines.values():
            found.sort(key=lambda line: -abs(math.log(line.largest.ratio)))
        same = [s for s in self.series if s.largest is None]
        return lines["slower"], lines["faster"], same

    def counts(self) -> Counter[str]:
        """How many points got faster, slower or stayed the same."""
        return Counter(p.change for s in self.series for p in s.points)

    def to_json(self) -> dict[str, Any]:
        return {
            "schema": SCHEMA,
            "schema_version": SCHEMA_VERSION,
            "base": self.base,
            "new": self.new,
            "warnings": self.warnings,
            "series": [
                {
                    "experiment": s.experiment,
                    "experiment_id": s.experiment_id,
                    "family": s.family,
                    "label": s.label,
                    "group": s.group,
                    "x_name": s.x_name,
                    "verdict_change": s.verdict_change,
                    "points": [
                        {
                            "x": p.x,
                            "ratio": p.ratio,
                            "ci": [p.low, p.high],
                            "p_value": p.p_value,
                            "p_adjusted": p.p_adjusted,
                            "change": p.change,
                        }
                        for p in s.points
                    ],
                }
                for s in self.series
            ],
        }

    @classmethod
    def from_json(cls, data: Any) -> Comparison:
        """The comparison that `to_json` wrote (comparison.json read back), checked field by field as it is
        read; raises SchemaError."""
        at, _ = document(data, SCHEMA, (SCHEMA_VERSION,), "quorvil-lab comparison file", "comparison")
        return cls(
            _run_facts_from(at.field("base")),
            _run_facts_from(at.field("new")),
            [warning.prose() for warning in at.field("warnings").items("warning")],
            [_series_change_from(series) for series in at.field("series").items("series")],
        )

    def __repr__(self) -> str:
        slower, faster, same = self.summary()
        counts = self.counts()
        lines = [
            f"Comparison of {self.base['name']} → {self.new['name']}: {number(len(self.series))} series, "
            f"{counted(sum(counts.values()), 'point')}: {number(counts['slower'])} slower, "
            f"{number(counts['faster'])} faster, {number(counts['same'])} within noise"
        ]
        for line in (slower[:3] + faster[:3])[:5]:
            lines.append(f"  {line.change}: {line.series.experiment_id}: {line.series.title}: {describe(line.largest)}")
        lines += [f"  warning: {warning.split('. ')[0].rstrip('.')}." for warning in self.warnings]  # first sentences
        return "\n".join(lines)

    def _repr_html_(self) -> str | None:
        return display.html(self)


def _run_facts_from(at: At) -> dict[str, Any]:
    def optional_text(key: str) -> str | None:
        found = at.field(key).optional()
        return found.text() if found else None

    return {"name": at.field("name").text(), "created": at.field("created").text(),
            "preset": at.field("preset").text(), "seed": at.field("seed").integer(),
            "repeats": at.field("repeats").integer(least=1), "quorvil": optional_text("quorvil"),
            "python": optional_text("python"), "machine": at.field("machine").text()}  # fmt: skip


def _point_change_from(at: At) -> PointChange:
    interval = at.field("ci")
    low_high = interval.numbers(least=0.0)
    if len(low_high) != 2:
        interval.fail("must be the lowest and the highest ratio")
    low, high = low_high
    return PointChange(at.field("x").number(above=0.0), at.field("ratio").number(above=0.0), low, high,
                       at.field("p_value").number(0.0, 1.0), at.field("p_adjusted").number(0.0, 1.0),
                       at.field("change").choice(CHANGES))  # fmt: skip


def _series_change_from(at: At) -> SeriesChange:
    verdict_change = at.field("verdict_change").optional()
    return SeriesChange(
        experiment=at.field("experiment").prose(),
        experiment_id=at.field("experiment_id").text(),
        family=at.field("family").text(),
        label=at.field("label").text(),
        group=at.field("group").text(),
        x_name=at.field("x_name").text(),
        points=[_point_change_from(point) for point in at.field("points").items("point")],
        verdict_change=verdict_change.prose() if verdict_change else None,
    )


def describe(point: PointChange) -> str:
    """'1.52× [1.41, 1.64] at n = 4096' style text of one point's change."""
    return f"{point.ratio:.3g}× [{point.low:.3g}, {point.high:.3g}] at {number(point.x)}"


def _is_time(series: Series) -> bool:
    return series.unit in UNIT_SECONDS


def _log_times(series: Series) -> dict[tuple[float, int], np.ndarray]:
    """Log seconds of every point with positive samples, keyed by size and by how many earlier points share it."""
    scale = UNIT_SECONDS[series.unit]
    seen: Counter[float] = Counter()
    points = {}
    for point in series.points:
        key = (point.x, seen[point.x])
        seen[point.x] += 1
        samples = np.asarray(point.samples, dtype=float) * scale
        if np.all(samples > 0):
            points[key] = np.log(samples)
    return points


def paired(samples: np.ndarray) -> np.ndarray:
    """The samples that pairwise statistics pair up: all of them up to PAIRED_SAMPLES, beyond that that many
    evenly spaced order statistics (the smallest and largest included), so that memory and time stay bounded
    however many repeats a point holds: pairing 30,000 samples with 30,000 would take gigabytes."""
    values = np.asarray(samples, dtype=float)
    if len(values) <= PAIRED_SAMPLES:
        return values
    spaced: np.ndarray = np.sort(values)[np.linspace(0, len(values) - 1, PAIRED_SAMPLES).round().astype(int)]
    return spaced


def hodges_lehmann(base: np.ndarray, new: np.ndarray) -> float:
    """The median of every difference new − base: the shift between two samples, robust to a wild value."""
    return float(np.median(np.subtract.outer(paired(new), paired(base))))


def _median_sigma(distances: Sequence[float] | np.ndarray) -> float | None:
    """σ of a normal law from the absolute distances between pairs of its draws (None without any)."""
    if len(distances) == 0:
        return None
    return float(np.median(np.abs(distances))) / (NORMAL_MAD * math.sqrt(2))


def repeat_sigma(samples: Iterable[np.ndarray]) -> float | None:
    """σ of one log sample, from the distances between repeats of the same point, pooled over points."""
    distances = [_pair_distances(paired(logs)) for logs in samples]
    return _median_sigma(np.concatenate(distances) if distances else [])


def _pair_distances(logs: np.ndarray) -> np.ndarray:
    """|a − b| over every pair of distinct repeats."""
    first, second = np.triu_indices(len(logs), 1)
    distances: np.ndarray = np.abs(logs[first] - logs[second])
    return distances


def jitter_sigma(log_ratios: Iterable[Sequence[float]]) -> float | None:
    """σ of one point's log ratio between runs, from the differences between neighbouring sizes of each series."""
    return _median_sigma([b - a for ratios in log_ratios for a, b in zip(ratios, ratios[1:])])


def adjust(p_values: Sequence[float]) -> list[float]:
    """Benjamini–Hochberg adjusted p values: reject those below the level to keep false changes to that share."""
    if not p_values:
        return []
    p = np.asarray(p_values, dtype=float)
    order = np.argsort(p)
    ranked = p[order] * len(p) / np.arange(1, len(p) + 1)
    ranked = np.minimum.accumulate(ranked[::-1])[::-1]
    adjusted = np.empty_like(p)
    adjusted[order] = np.minimum(ranked, 1.0)
    return [float(q) for q in adjusted]


def _p_value(shift: float, noise: float, freedom: int | None = None) -> float:
    """Two-sided p value of `shift` against a noise of σ = `noise`: normal, or Student's t with `freedom` degrees."""
    if noise <= 0:
        return 1.0 if shift == 0 else 0.0
    z = abs(shift) / noise
    return math.erfc(z / math.sqrt(2)) if freedom is None else student_p(z, freedom)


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


@dataclass
class _Pair:
    """A series of both runs reduced to the log times of the sizes measured in both."""

    experiment: Experiment
    base: Series
    new: Series
    keys: list[tuple[float, int]]
    base_logs: list[np.ndarray]
    new_logs: list[np.ndarray]

    @property
    def shifts(self) -> list[float]:
        return [hodges_lehmann(b, n) for b, n in zip(self.base_logs, self.new_logs)]


def _pairs(base: Results, new: Results) -> list[_Pair]:
    pairs = []
    for new_experiment in new.experiments:
        base_experiment = next((e for e in base.experiments if e.id == new_experiment.id), None)
        if base_experiment is None:
            continue
        for new_series in filter(_is_time, new_experiment.series):
            base_series = base_experiment.find(new_series.label, new_series.group)
            if base_series is None or not _is_time(base_series):
                continue
            base_logs, new_logs = _log_times(base_series), _log_times(new_series)
            keys = sorted(set(base_logs) & set(new_logs))
            if keys:
                pairs.append(
                    _Pair(new_experiment, base_series, new_series, keys, [base_logs[k] for k in keys],
                          [new_logs[k] for k in keys])
                )  # fmt: skip
    return pairs


def verdict_change(base: Series, new: Series) -> str | None:
    """'n log n → n²' when the growth verdicts of a series share no class; None when they share one or one is missing.

    A verdict of several classes says the range cannot tell them apart, so 'n or n log n' against 'n log n' agree.
    """
    if base.verdict is None or new.verdict is None or set(base.verdict.models) & set(new.verdict.models):
        return None
    names = (model_names(v.models, new.x_name, explained=False) for v in (base.verdict, new.verdict))
    return " → ".join(names)


def _run_facts(results: Results, name: str) -> dict[str, Any]:
    env = results.environment
    return {
        "name": name,
        "created": results.created,
        "preset": results.preset,
        "seed": results.seed,
        "repeats": results.repeats,
        "quorvil": env.get("quorvil"),
        "python": env.get("python"),
        "machine": _machine(results),
    }


def _machine(results: Results) -> str:
    env = results.environment
    return f"{env.get('cpu')}, {env.get('cores')} cores, {env.get('platform')}"


def run_warnings(base: Results, new: Results) -> list[str]:
    """What differs between the runs besides the code, or made either of them unreliable."""
    differences = [
        ("machines", _machine(base), _machine(new)),
        ("presets", base.preset, new.preset),
        ("seeds (the inputs differ)", base.seed, new.seed),
        ("quorvil versions", base.environment.get("quorvil"), new.environment.get("quorvil")),
        ("Python versions", base.environment.get("python"), new.environment.get("python")),
    ]
    found = [f"The runs come from different {what}: {a} against {b}." for what, a, b in differences if a != b]
    for name, results in (("base", base), ("new", new)):
        busy = busy_warning(results)
        if busy:
            found.append(f"In the {name} run: {busy}")
    return found


def spread_sigma(values: Sequence[float]) -> float:
    """σ of values about their median, robustly (0 for fewer than three values, which show no spread)."""
    if len(values) < 3:
        return 0.0
    return float(np.median(np.abs(np.subtract(values, np.median(values))))) / NORMAL_MAD


def level_sigma(levels: Sequence[float], experiments: Sequence[str]) -> float:
    """σ of a whole series' log ratio between runs: how series of an experiment, and experiments, moved apart.

    Series of an experiment are measured one after the other, experiments minutes apart, and a shared
    machine is busier at some moments than others; so the series' levels (their median log ratios)
    scatter about their experiment's level, and the experiments' levels about one another. Both spreads
    are taken about medians rather than about 1: a change shared by every series (another machine) stays
    visible, and the few series or experiments that a change of code touches do not count as noise.
    """
    by_experiment: dict[str, list[float]] = {}
    for level, experiment in zip(levels, experiments):
        by_experiment.setdefault(experiment, []).append(level)
    centres = {experiment: float(np.median(found)) for experiment, found in by_experiment.items()}
    within = [level - centres[e] for level, e in zip(levels, experiments) if len(by_experiment[e]) >= 3]
    among = spread_sigma(list(centres.values()))
    return math.hypot(spread_sigma(within) if within else 0.0, among)


@dataclass
class _Evidence:
    """A point's log ratio, the noise it is judged against and its p value before adjustment."""

    shift: float
    noise: float
    p_value: float


def _series_evidence(
    pair: _Pair, shifts: list[float], jitter: float, level_noise: float, freedom: int
) -> list[_Evidence]:
    """Each point judged alone, or with the whole series when it agrees with the series' level.

    Three repeats rarely settle a point; eight sizes that agree settle a series, and a point that agrees
    with its series (within its own noise) takes the series' p value when that is smaller.
    """
    sigma = repeat_sigma([*pair.base_logs, *pair.new_logs]) or 0.0
    own = [max(sigma * math.sqrt(1 / len(b) + 1 / len(n)), jitter) for b, n in zip(pair.base_logs, pair.new_logs)]
    weights = np.array([1 / u**2 if u > 0 else 0.0 for u in own])
    if all(u > 0 for u in own):
        level, level_se = float(np.dot(weights, shifts) / weights.sum()), float(1 / math.sqrt(weights.sum()))
    else:  # noiseless points, as in exact copies: their plain mean
        level, level_se = float(np.mean(shifts)), 0.0
    series_p = _p_value(level, math.hypot(level_se, level_noise), _welch_freedom(level_se, level_noise, freedom))
    evidence = []
    for shift, noise in zip(shifts, own):
        total = math.hypot(noise, level_noise)
        p = _p_value(shift, total, _welch_freedom(noise, level_noise, freedom))
        agrees = shift * level > 0 and abs(shift - level) <= Z_975 * max(noise, level_se)
        evidence.append(_Evidence(shift, total, min(p, series_p) if agrees else p))
    return evidence


def _welch_freedom(known: float, estimated: float, freedom: int) -> int | None:
    """Degrees of freedom of a noise √(known² + estimated²) when only `estimated` rests on few values (Welch)."""
    if estimated <= 0:
        return None
    effective = freedom * ((known**2 + estimated**2) / estimated**2) ** 2
    return None if effective > 1000 else round(effective)


def _change(shift: float, p_adjusted: float) -> str:
    if p_adjusted >= SIGNIFICANCE or shift == 0:
        return "same"
    return "slower" if shift > 0 else "faster"


def _series_change(pair: _Pair, evidence: list[_Evidence], adjusted: list[float]) -> SeriesChange:
    points = [
        PointChange(key[0], math.exp(e.shift), math.exp(e.shift - Z_975 * e.noise), math.exp(e.shift + Z_975 * e.noise),
                    e.p_value, q, _change(e.shift, q))
        for key, e, q in zip(pair.keys, evidence, adjusted)
    ]  # fmt: skip
    experiment = pair.experiment
    return SeriesChange(experiment.title, experiment.id, experiment.family, pair.new.label, pair.new.group,
                        pair.new.x_name, points, verdict_change(pair.base, pair.new))  # fmt: skip


def compare_runs(base: Results, new: Results, base_name: str = "base", new_name: str = "new") -> Comparison:
    """Compares every time series of `new` with the same series of `base`; raises NothingInCommon if none is shared."""
    pairs = _pairs(base, new)
    if not pairs:
        raise NothingInCommon("the two runs share no time series measured at a common size")
    shifts = [pair.shifts for pair in pairs]
    experiments = [pair.experiment.id for pair in pairs]
    jitter = {
        experiment: jitter_sigma(s for s, e in zip(shifts, experiments) if e == experiment) or 0.0
        for experiment in set(experiments)
    }
    level_noise = level_sigma([float(np.median(s)) for s in shifts], experiments)
    # The level noise rests on the spread of a handful of experiments, hence Student's t with that few degrees.
    freedom = max(LEAST_FREEDOM, len(jitter) - 1)
    evidence = [
        _series_evidence(pair, s, jitter[pair.experiment.id], level_noise, freedom) for pair, s in zip(pairs, shifts)
    ]
    adjusted = iter(adjust([e.p_value for found in evidence for e in found]))
    series = [_series_change(pair, found, [next(adjusted) for _ in found]) for pair, found in zip(pairs, evidence)]
    return Comparison(_run_facts(base, base_name), _run_facts(new, new_name), run_warnings(base, new), series)
