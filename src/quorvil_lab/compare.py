"""Two runs compared: per series and size, how much faster or slower the new run is, and whether that is real;
and every operation count, which is exact, compared as it is.

The rule, for every time series present in both runs and every size measured in both:

- What is compared. Times as the verdicts read them: each run's CPU time over that of the lab's reference
  work, run just before it ("paced"), where both runs recorded it; a slow spell of the machine slows both
  alike. Runs that hold no reference readings (results.json version 1, and version 2 before points held
  them), or two runs that read it differently, compare their times on the series' own clock.
- Ratio. The change is estimated on log values by Hodges–Lehmann: the median of every difference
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
  * the machine: the reference work, run in both runs, tells how far the machine's speed moved
    between them at each point (the Hodges–Lehmann log ratio of its samples, m). Pacing takes most
    of that movement out, not all: work other than the reference's slows by more or less on a busy
    machine. How much of it a paced ratio still follows is the slope κ of the paced log ratios
    against m over the experiment's points (Theil–Sen, robust to the few series a change of code
    touches), known within Sen's interval of one σ: wide where m barely varies, as when a whole
    experiment ran in one slow spell. With |κ| at the far end of that interval, |κ|·|m| is added to
    the point's noise, |κ| times the distance of m from the series' median m to the noise that its
    points' number shrinks, and |κ| times that median once to the series' level's: a slow spell moves a
    whole series at once. Where the interval tells κ's sign, that leftover pushes the level one way,
    and a level on the other side is tested without it (where the machine slowed in the new run and
    pacing over-corrects, a series that reads slower is slower still); the interval that settles
    "same" keeps it on both sides;
  * series and experiments: a shared machine is busier at some moments than others, so whole
    series (measured one after the other) and whole experiments move apart between runs. The spread
    of series' levels (median log ratios) about their experiment's level, and of the experiments'
    levels about one another, added in quadrature, is the level noise, added to every point's.
    Spreads are taken about medians, not about 1: a change shared by everything (another machine)
    stays visible, and the few series that a change of code touches do not count as noise.
  All spreads are medians of distances scaled to a normal σ, so that a few wild values do not
  inflate them.
- Test and interval. A point is tested alone (log ratio / noise, two-sided, with Student's t of
  POINT_FREEDOM degrees for the heavy tails of one point's noise; not at all where either run timed it
  once), and also with its series when it agrees with the series' level (not apart from it at 5% over the
  series' points: one point of nine wild by chance is no sign that it alone did not change; or further from 1
  than a series that changed; and not moved the other way on its own evidence, which a point near 1 in a noisy
  series has not):
  the series' level, the median of its points' log ratios (a few sizes that moved together do not move it), is
  tested against its standard error, the level noise and the machine's, with Student's t of
  Welch–Satterthwaite's degrees of freedom, since the spread among experiments rests on a handful of them.
  The point takes the smaller p value, and where that is the series', the series' direction too (it is judged
  with its series), so eight sizes that agree can settle what three repeats cannot.
  Hundreds of points would show false changes at 5% each, so p values are adjusted for the
  number of points compared (Benjamini–Hochberg over the whole comparison): a point is "slower" or
  "faster" when its adjusted p value is below 0.05. Otherwise it is "same" where both the 95% interval it
  was judged with (its series', where it agrees with it) and its own, the one it is shown with, rule out a change
  of TELLING either way, and "cannot tell" where either does not: this machine's noise could hide such a change,
  and a series that did not change says nothing of a point whose own ratio lies beyond it. A point that stands apart
  from a series whose change is significant also cannot tell: it moved by more than its noise allows. The 95%
  interval of the ratio is exp(log ratio ± 1.96·noise), with the point's own, the machine's and the
  level noise; it is not adjusted.

Counts (comparisons, steps, probes, ...) do not vary with the machine: at every size measured in both runs
they are compared exactly (but those a family says record the machine, such as operations the system interrupted), "same" without a test where equal, and each changed one is named with both values.
Series whose unit is not a time (ratios of quality) are left out; so are time points whose samples are not
all positive, since their ratio is not defined.

Crossovers (where two series of one run cross, with their 95% intervals, as the analysis stored them) are compared
pair by pair: one moved where the new crossing lies outside the old one's interval, where the leader below it
changed, or where one run crosses and the other has a leader throughout that the crossing's interval does not reach
(an interval that reaches past the sizes measured on that side admits it). A pair whose statement names no single
leader or crossing in either run is not held against the other.
"""

from __future__ import annotations

import math
from collections import Counter
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from quorvil_lab import checks
from quorvil_lab.analysis import busy_warning
from quorvil_lab.comparison import CANNOT_TELL, Comparison, CountChange, CrossoverChange, PointChange, SeriesChange
from quorvil_lab.errors import NothingInCommon
from quorvil_lab.results import CROSSOVERS, UNIT_SECONDS, Experiment, Point, Results, Series
from quorvil_lab.stats import (
    Z_975,
    benjamini_hochberg,
    hodges_lehmann,
    median_sigma,
    repeat_sigma,
    spread_sigma,
    student_quantile,
    theil_sen,
    two_sided_p,
)

TELLING = 1.5
"""The change the comparison is built to tell from noise: a point whose 95% interval reaches this far either way
without being significant says "cannot tell", not "same"."""
SIGNIFICANCE = 0.05
LEAST_FREEDOM = 3
POINT_FREEDOM = 3
"""A point judged alone is judged with Student's t of this many degrees: between two runs on a busy machine one
point moves with tails far heavier than a normal law's (a call that waited on a stalled core), and one wild point
is no change of code. A point of a single sample, which shows no spread of its own, is judged with its series only."""


def _is_time(series: Series) -> bool:
    return series.unit in UNIT_SECONDS


def _is_paced(series: Series) -> bool:
    """Whether every point recorded the reference work beside each of its CPU readings."""
    return all(
        len(p.reference_samples) == len(p.cpu_samples) > 0 and min(p.reference_samples) > 0 for p in series.points
    )


def _keyed(series: Series, points: Sequence[Point] | None = None) -> list[tuple[tuple[float, int], Point]]:
    """The points (the series' timed ones unless given) keyed by size and by how many earlier points share it."""
    seen: Counter[float] = Counter()
    keyed = []
    for point in series.points if points is None else points:
        keyed.append(((point.x, seen[point.x]), point))
        seen[point.x] += 1
    return keyed


def _log_values(series: Series, paced: bool) -> dict[tuple[float, int], tuple[np.ndarray, np.ndarray | None]]:
    """Per point with positive samples: the log values compared and, where paced, the log reference samples.

    Paced: log(CPU seconds / reference seconds), sample by sample, as the verdicts read a time. Else log
    seconds on the series' own clock."""
    scale = UNIT_SECONDS[series.unit]
    values: dict[tuple[float, int], tuple[np.ndarray, np.ndarray | None]] = {}
    for key, point in _keyed(series):
        if paced:
            cpu, reference = (
                np.asarray(point.cpu_samples, dtype=float),
                np.asarray(point.reference_samples, dtype=float),
            )
            if np.all(cpu > 0):
                values[key] = (np.log(cpu / reference), np.log(reference))
        else:
            samples = np.asarray(point.samples, dtype=float) * scale
            if np.all(samples > 0):
                values[key] = (np.log(samples), None)
    return values


def jitter_sigma(log_ratios: Iterable[Sequence[float]]) -> float | None:
    """σ of one point's log ratio between runs, from the differences between neighbouring sizes of each series."""
    return median_sigma([b - a for ratios in log_ratios for a, b in zip(ratios, ratios[1:])])


@dataclass
class _Pair:
    """A series of both runs reduced to the log values of the sizes measured in both, and its counts compared."""

    experiment: Experiment
    base: Series
    new: Series
    basis: str
    keys: list[tuple[float, int]]
    base_logs: list[np.ndarray]
    new_logs: list[np.ndarray]
    machine: list[float]
    """Per point, the log ratio new/base of the reference work: how far the machine's speed moved (0 unpaced)."""
    counts: list[CountChange]

    @property
    def shifts(self) -> list[float]:
        return [hodges_lehmann(b, n) for b, n in zip(self.base_logs, self.new_logs)]


def _pair(experiment: Experiment, base: Series, new: Series, pace: bool) -> _Pair | None:
    basis = "paced" if pace and _is_paced(base) and _is_paced(new) else "time"
    base_values, new_values = _log_values(base, basis == "paced"), _log_values(new, basis == "paced")
    keys = sorted(set(base_values) & set(new_values))
    if not keys:
        return None
    machine = [
        hodges_lehmann(base_reference, new_reference)
        if (base_reference := base_values[k][1]) is not None and (new_reference := new_values[k][1]) is not None
        else 0.0
        for k in keys
    ]
    return _Pair(experiment, base, new, basis, keys, [base_values[k][0] for k in keys],
                 [new_values[k][0] for k in keys], machine, compare_counts(base, new, _machine_counts(experiment)))  # fmt: skip


def _machine_counts(experiment: Experiment) -> tuple[str, ...]:
    """The counts its family says record the machine (operations the system interrupted), not the algorithm's work."""
    family = experiment.family_record
    return family.measure.machine_counts if family else ()


def compare_counts(base: Series, new: Series, machine_counts: Iterable[str] = ()) -> list[CountChange]:
    """Every count both runs hold at a size both measured, compared exactly: sizes counted past the time budget's
    cut included, since a count does not depend on where the time was cut; `machine_counts` left out, since they
    tell what else the machine ran, which differs between any two runs."""
    base_points, new_points = dict(_keyed(base, base.counted_points)), dict(_keyed(new, new.counted_points))
    both = [(key[0], base_points[key], new_points[key]) for key in sorted(set(base_points) & set(new_points))]
    skipped = set(machine_counts)
    names = dict.fromkeys(name for _, b, n in both for name in b.counts if name in n.counts and name not in skipped)
    found = []
    for name in names:
        held = [(x, b.counts[name], n.counts[name]) for x, b, n in both if name in b.counts and name in n.counts]
        found.append(CountChange(name, len(held), tuple((x, b, n) for x, b, n in held if b != n)))
    return found


def same_reference(base: Results, new: Results) -> bool:
    """Whether both runs read the reference work alike, so that their times may be paced by it."""
    return base.environment.get("reference") == new.environment.get("reference")


def _pairs(base: Results, new: Results) -> list[_Pair]:
    pairs = []
    for new_experiment in new.experiments:
        base_experiment = next((e for e in base.experiments if e.id == new_experiment.id), None)
        if base_experiment is None:
            continue
        for new_series in filter(_is_time, new_experiment.series):
            base_series = base_experiment.find(new_series.label, new_series.group)
            if base_series is not None and _is_time(base_series):
                found = _pair(new_experiment, base_series, new_series, same_reference(base, new))
                if found is not None:
                    pairs.append(found)
    return pairs


def verdict_change(base: Series, new: Series) -> str | None:
    """'n log n → n²' when the growth verdicts of a series share no class; None when they share one or one is missing.

    A verdict of several classes says the range cannot tell them apart, so 'n or n log n' against 'n log n' agree.
    """
    if base.verdict is None or new.verdict is None or not base.verdict.models or not new.verdict.models:
        return None  # a series too short to judge in either run has no verdict to change
    if set(base.verdict.models) & set(new.verdict.models):
        return None
    names = (v.growth(new.x_name) for v in (base.verdict, new.verdict))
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
    if not same_reference(base, new):
        found.append("The runs read the lab's reference work differently (one saved before it was read as the second "
                     "of two runs), so their times are compared on each series' own clock, not paced by it.")  # fmt: skip
    for name, results in (("base", base), ("new", new)):
        busy = busy_warning(results)
        if busy:
            found.append(f"In the {name} run: {busy}")
    return found


@dataclass(frozen=True)
class LevelNoise:
    """How whole series moved apart between the runs: the spread of series about their experiment, and of the
    experiments about one another, each with the degrees of freedom it rests on."""

    within: float
    within_freedom: int
    among: float
    among_freedom: int

    @property
    def sigma(self) -> float:
        return math.hypot(self.within, self.among)

    def freedom(self, known: float) -> int | None:
        """Degrees of freedom of √(known² + σ²), where `known` rests on many values (Welch–Satterthwaite);
        None: a normal law."""
        parts = self.within**4 / max(self.within_freedom, 1) + self.among**4 / max(self.among_freedom, 1)
        if parts <= 0:
            return None
        effective = (known**2 + self.sigma**2) ** 2 / parts
        return None if effective > 1000 else max(1, round(effective))


def level_sigma(levels: Sequence[float], experiments: Sequence[str]) -> LevelNoise:
    """σ of a whole series' log ratio between runs: how series of an experiment, and experiments, moved apart.

    Series of an experiment are measured one after the other, experiments minutes apart, and a shared
    machine is busier at some moments than others; so the series' levels (their median log ratios)
    scatter about their experiment's level, and the experiments' levels about one another. Both spreads
    are taken about medians rather than about 1: a change shared by every series (another machine) stays
    visible, and the few series or experiments that a change of code touches do not count as noise. The
    spread among experiments rests on a handful of them (LEAST_FREEDOM degrees at least), that within them
    on every series.
    """
    by_experiment: dict[str, list[float]] = {}
    for level, experiment in zip(levels, experiments):
        by_experiment.setdefault(experiment, []).append(level)
    centres = {experiment: float(np.median(found)) for experiment, found in by_experiment.items()}
    within = [level - centres[e] for level, e in zip(levels, experiments) if len(by_experiment[e]) >= 3]
    spread = [found for found in by_experiment.values() if len(found) >= 3]
    return LevelNoise(
        spread_sigma(within) if within else 0.0,
        sum(len(found) - 1 for found in spread),
        spread_sigma(list(centres.values())),
        max(LEAST_FREEDOM, len(centres) - 1),
    )


@dataclass
class _Evidence:
    """A point's log ratio, the noise it is judged against and its p value before adjustment."""

    shift: float
    noise: float
    p_value: float
    settled: bool
    """Whether the 95% interval it was judged with (its series', where it agrees with it, else its own) rules out a
    change of TELLING either way."""
    direction: float
    """The log ratio whose sign says slower or faster: the series' level where its p value is the series'."""
    with_series: bool
    """Whether the point agrees with its series, and was judged with it."""


MACHINE_PAIRS = 2_000
"""At most this many points of an experiment give its κ, evenly spaced: the slopes between every two of them
number millions already."""


@dataclass(frozen=True)
class MachineShare:
    """How much of the machine's movement between the runs (the reference's log ratio) an experiment's paced log
    ratios still follow: κ within its interval, low to high. Below 0 where pacing over-corrects: the work slowed
    less than the reference did."""

    low: float
    kappa: float
    high: float

    @property
    def size(self) -> float:
        """The far end of the interval in size, at most 1: what the noise takes, since κ is known only that well."""
        return min(1.0, max(abs(self.low), abs(self.high)))

    @property
    def sign(self) -> int:
        """+1 or −1 where the interval of κ lies on one side of 0; 0 where it does not tell."""
        return 1 if self.low > 0 else -1 if self.high < 0 else 0


def machine_share(pairs: Sequence[_Pair], shifts: Sequence[Sequence[float]]) -> MachineShare:
    """κ of the experiment whose pairs these are (Theil–Sen over its points, robust to the few series a change of
    code touches). Pacing divides the machine's speed out exactly only for work that slows just as the reference
    does. Where the machine moved about alike at every point (a whole experiment in one slow spell) the points
    cannot tell κ, and its interval, wide, says so."""
    movement = [m for pair in pairs for m in pair.machine]
    ratios = [shift for found in shifts for shift in found]
    spaced = np.linspace(0, len(movement) - 1, min(len(movement), MACHINE_PAIRS)).round().astype(int)
    if not movement:
        return MachineShare(0.0, 0.0, 0.0)
    return MachineShare(*theil_sen(np.asarray(movement)[spaced], np.asarray(ratios)[spaced]))


@dataclass(frozen=True)
class _SeriesLevel:
    """A series' level between the runs, the median of its points' log ratios, with its standard error, its p value
    and whether its interval rules out a change of TELLING either way."""

    level: float
    se: float
    p_value: float
    settled: bool


def _series_level(
    pair: _Pair, shifts: list[float], measured: list[float], levels: LevelNoise, share: MachineShare
) -> _SeriesLevel:
    """The series' level, tested against the noise of its points (`measured`: repeats and jitter), the level noise
    and what pacing left of the machine's movement.

    A few sizes that moved together between runs (the smallest calls of a peer, in a slow spell) do not move a
    median as a weighted mean led by the most precise of them would; a median spreads √(π/2) times as far as the
    mean. Only the noise each point has apart from the others shrinks with their number: what pacing left of the
    series' median movement moves them all together, and is added once.
    """
    middle = float(np.median(pair.machine))
    apiece = [math.hypot(u, share.size * (m - middle)) for u, m in zip(measured, pair.machine)]
    level = float(np.median(shifts))
    weights = np.array([1 / u**2 if u > 0 else 0.0 for u in apiece])
    se = float(math.sqrt(math.pi / 2 / weights.sum())) if all(u > 0 for u in apiece) else 0.0
    # What pacing left pushes the level one way, where κ's sign is known: it can explain a level on that side, not
    # one on the other, so it widens the test only there; the interval that settles "same" spans both sides.
    known = math.hypot(se, share.size * middle)
    tested = se if level * share.sign * middle < 0 else known
    return _SeriesLevel(
        level,
        se,
        two_sided_p(level, math.hypot(tested, levels.sigma), levels.freedom(tested)),
        _settled(level, math.hypot(known, levels.sigma), levels.freedom(known)),
    )


def _series_evidence(
    pair: _Pair, shifts: list[float], jitter: float, levels: LevelNoise, share: MachineShare
) -> list[_Evidence]:
    """Each point judged alone, or with the whole series when it agrees with the series' level.

    Three repeats rarely settle a point; eight sizes that agree settle a series, and a point that agrees
    with its series (within what its own heavy-tailed noise allows, or further from 1 than a series that changed,
    and not moved the other way on its own evidence) takes the series' p value and direction when that p value is
    smaller. What pacing leaves of the machine's movement widens each point's noise by κ times its movement.
    """
    sigma = repeat_sigma([*pair.base_logs, *pair.new_logs]) or 0.0
    measured = [max(sigma * math.sqrt(1 / len(b) + 1 / len(n)), jitter) for b, n in zip(pair.base_logs, pair.new_logs)]
    own = [math.hypot(u, share.size * m) for u, m in zip(measured, pair.machine)]
    series = _series_level(pair, shifts, measured, levels, share)
    level, series_p = series.level, series.p_value
    # Whether one of the series' points stands apart from it is asked of every point at once: at 5% each, one of
    # nine points of an unchanged series would look apart by chance, so each is asked at 5% over their number.
    apart = student_quantile(SIGNIFICANCE / len(shifts), POINT_FREEDOM)
    evidence = []
    for shift, noise, base, new in zip(shifts, own, pair.base_logs, pair.new_logs):
        total = math.hypot(noise, levels.sigma)
        judged = min(len(base), len(new)) > 1
        alone = two_sided_p(shift, total, POINT_FREEDOM) if judged else 1.0
        # A point a little on the other side of 1 than its series is within its noise of it: asking for its side
        # of 1 would judge it alone, and in a series slowed by half again on a busy machine it could not tell.
        opposed = shift * level < 0 and alone < SIGNIFICANCE
        near = abs(shift - level) <= apart * max(noise, series.se)
        # A point further from 1 than a series that changed changed too, if anything by more: its distance from the
        # series is no sign that it alone did not.
        beyond = shift * level > 0 and abs(shift) > abs(level) and series_p < SIGNIFICANCE
        agrees = not opposed and (near or beyond)
        # A point that stands apart from a series that changed is no sign that it alone stayed the same: it moved
        # between the runs by more than its noise allows, which one run's slow spell can do.
        settled = judged and _settled(shift, total, POINT_FREEDOM) and (agrees or series_p >= SIGNIFICANCE)
        led_by_series = agrees and series_p < alone
        # "Same" is said of a point only where the interval it is shown with rules out a change of TELLING: a series
        # that did not change vouches for points near it, not for one whose own ratio lies beyond that change.
        own_interval_settled = _settled(shift, total, None)
        evidence.append(_Evidence(shift, total, series_p if led_by_series else alone,
                                  own_interval_settled and (settled or (near and not opposed and series.settled)),
                                  level if led_by_series else shift,
                                  agrees))  # fmt: skip
    return evidence


def _settled(shift: float, noise: float, freedom: int | None) -> bool:
    """Whether the 95% interval of a log ratio lies strictly within a change of TELLING either way (`freedom` None:
    the normal law, as the interval each point is shown with)."""
    reach = student_quantile(SIGNIFICANCE, freedom)
    return abs(shift) + reach * noise < math.log(TELLING)


def _change(evidence: _Evidence, p_adjusted: float) -> str:
    """Slower or faster where significant; else "same" where the noise rules out a change of TELLING, and "cannot
    tell" where this machine's noise could hide one."""
    if p_adjusted < SIGNIFICANCE and evidence.direction != 0:
        return "slower" if evidence.direction > 0 else "faster"
    return "same" if evidence.settled else CANNOT_TELL


def _series_change(pair: _Pair, evidence: list[_Evidence], adjusted: list[float]) -> SeriesChange:
    points = [
        PointChange(key[0], math.exp(e.shift), math.exp(e.shift - Z_975 * e.noise), math.exp(e.shift + Z_975 * e.noise),
                    e.p_value, q, _change(e, q), "series" if e.with_series else "size")
        for key, e, q in zip(pair.keys, evidence, adjusted)
    ]  # fmt: skip
    experiment = pair.experiment
    return SeriesChange(experiment.title, experiment.id, experiment.family, pair.new.label, pair.new.group,
                        pair.new.x_name, points, verdict_change(pair.base, pair.new), pair.basis,
                        pair.counts)  # fmt: skip


def crossover_moved(base: dict[str, Any], new: dict[str, Any]) -> bool | None:
    """Whether a pair's crossover moved beyond its interval between the runs: the new crossing outside the old one's
    interval, a crossing where the other run's leader led throughout (unless its interval reaches past the sizes on
    that side), or another leader throughout. None where either run names no single leader or crossing (the
    same counts, a lead that is not throughout): nothing to hold the other against."""
    if base["at"] is not None and new["at"] is not None:
        low, high = base["interval"]
        inside = (low or 0.0) <= float(new["at"]) <= (math.inf if high is None else high)
        return base["below"] != new["below"] or not inside
    if base["at"] is not None and new["leader"] is not None:
        return _open_towards(base, new["leader"])
    if new["at"] is not None and base["leader"] is not None:
        return _open_towards(new, base["leader"])
    if base["leader"] is not None and new["leader"] is not None:
        return bool(base["leader"] != new["leader"])
    return None


def _open_towards(crossing: dict[str, Any], leader: str) -> bool:
    """Whether a leader throughout contradicts a crossing: it does unless the crossing's interval reaches past the
    sizes measured on the side where that leader would push it (past the largest for the one ahead below)."""
    low, high = crossing["interval"]
    return (high if leader == crossing["below"] else low) is not None


def compare_crossovers(base: Results, new: Results) -> list[CrossoverChange]:
    """Every pair of series whose crossover both runs stored and state with a single leader or crossing."""
    found = []
    for new_experiment in new.experiments:
        base_experiment = next((e for e in base.experiments if e.id == new_experiment.id), None)
        if base_experiment is None:
            continue
        before = {_crossover_key(c): c for c in base_experiment.analysis.get(CROSSOVERS, [])}
        for crossover in new_experiment.analysis.get(CROSSOVERS, []):
            old = before.get(_crossover_key(crossover))
            moved = None if old is None else crossover_moved(old, crossover)
            if old is not None and moved is not None:
                first, second = crossover["between"]
                found.append(CrossoverChange(new_experiment.id, crossover["group"], (first, second), moved,
                                             old["statement"], crossover["statement"]))  # fmt: skip
    return found


def _crossover_key(crossover: dict[str, Any]) -> tuple[str, str, frozenset[str]]:
    return crossover["group"], crossover["x_name"], frozenset(crossover["between"])


def compare_runs(base: Results, new: Results, base_name: str = "base", new_name: str = "new") -> Comparison:
    """Compares every time series of `new` with the same series of `base`; raises NothingInCommon if none is shared."""
    for name, run in (("base", base), ("new", new)):
        checks.of_type(run, Results, f"compare_runs' {name}")
    pairs = _pairs(base, new)
    if not pairs:
        raise NothingInCommon("the two runs share no time series measured at a common size")
    shifts = [pair.shifts for pair in pairs]
    experiments = [pair.experiment.id for pair in pairs]
    jitter = {
        experiment: jitter_sigma(s for s, e in zip(shifts, experiments) if e == experiment) or 0.0
        for experiment in set(experiments)
    }
    shares = {
        experiment: machine_share(
            [p for p in pairs if p.experiment.id == experiment],
            [s for s, e in zip(shifts, experiments) if e == experiment],
        )
        for experiment in set(experiments)
    }
    levels = level_sigma([float(np.median(s)) for s in shifts], experiments)
    evidence = [
        _series_evidence(pair, s, jitter[pair.experiment.id], levels, shares[pair.experiment.id])
        for pair, s in zip(pairs, shifts)
    ]
    adjusted = iter(benjamini_hochberg([e.p_value for found in evidence for e in found]))
    series = [_series_change(pair, found, [next(adjusted) for _ in found]) for pair, found in zip(pairs, evidence)]
    return Comparison(_run_facts(base, base_name), _run_facts(new, new_name), run_warnings(base, new), series,
                      compare_crossovers(base, new))  # fmt: skip
