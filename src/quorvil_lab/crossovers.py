"""Where two contenders' costs cross: for every pair of series measured on the same inputs (one group, one size
measure), the size from which one overtakes the other, with its 95% interval; or who leads throughout, and by how
much at each end.

The crossing is read from the measured points, not from fitted classes. The costs are those the verdicts judge:
each point's CPU time paced by the reference work (see fitting.paced), or the operation count both series' verdicts
are judged on, which is exact. Between the two measured sizes that bracket the change of leader, both series are
taken as straight in log-log, and their log ratio meets zero once (stats.crossings). The interval says where a
separate run would cross: each point's runs are resampled (stats.bootstrap), each resampled point shifted by the
noise that moves a whole point between runs, and the bend that straight lines miss, beyond its repeats' spread
(stats.between_runs), the crossing found again in every resample, and the 2.5 and 97.5 percentiles taken; it is
widened to every size where the measured medians themselves change leader, so that no measured size outside it says
otherwise. Counts need no resampling: their crossing is where they meet.
"""

from __future__ import annotations

import itertools
import math
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

import numpy as np

from quorvil_lab.fitting import paced, paced_runs
from quorvil_lab.measure import USER_SOURCE
from quorvil_lab.results import CROSSOVERS, SECONDS, Experiment, Point, Series
from quorvil_lab.stats import (
    ALIKE,
    ALIKE_WORDS,
    BOOTSTRAP_SEED,
    CANNOT_TELL,
    Array,
    between_runs,
    bootstrap,
    crossings,
    percentiles,
    ratio_words,
    zeros,
)
from quorvil_lab.text import number

TIME = "time"
OWN_STEPS = ("steps",)
"""Counts that each contender defines for itself (a step of its own loop): two contenders' steps are not the same
work, so a pair counted in them is compared on time."""


@dataclass(frozen=True)
class _Pair:
    """Two series at the sizes both measured with a cost above zero, and the log ratio of their costs (a's over b's)
    there; `resampled` holds that log ratio as a separate run might find it, over resamples of the runs (None for
    counts, which do not vary)."""

    a: Series
    b: Series
    on: str
    sizes: list[float]
    gap: Array
    resampled: Array | None

    @property
    def log_x(self) -> Array:
        return np.log(np.asarray(self.sizes, dtype=float))


def compared_on(a: Series, b: Series) -> str:
    """What two series' costs are compared on: the count both verdicts are judged on, where it is the same work for
    both; else the paced time."""
    bases = {series.verdict.basis if series.verdict else TIME for series in (a, b)}
    basis = bases.pop()
    return basis if not bases and basis not in OWN_STEPS else TIME


def _pair(a: Series, b: Series, rng: np.random.Generator) -> _Pair:
    on = compared_on(a, b)
    theirs = {p.x: p for p in b.points}
    both = [(p, theirs[p.x]) for p in a.points if p.x in theirs]
    costs = [(p, q, _cost(p, on), _cost(q, on)) for p, q in both]
    kept = [(p, q, cost_a, cost_b) for p, q, cost_a, cost_b in costs if cost_a > 0 and cost_b > 0]
    sizes = [p.x for p, *_ in kept]
    gap = np.array([math.log(cost_a / cost_b) for *_, cost_a, cost_b in kept])
    resampled = None
    if on == TIME and kept:
        repeats = np.log(_resampled([p for p, *_ in kept], rng)) - np.log(_resampled([q for _, q, *_ in kept], rng))
        resampled = between_runs(np.log(sizes), gap, repeats, rng)
    return _Pair(a, b, on, sizes, gap, resampled)


def _cost(point: Point, on: str) -> float:
    return paced(point) if on == TIME else float(point.counts.get(on, 0.0))


def _resampled(points: list[Point], rng: np.random.Generator) -> Array:
    """Each point's paced cost over resamples of its runs, summarised as `paced` summarises them: rounds × points.
    A run the CPU clock read as zero is left out: it says only that the call was shorter than the clock's tick."""
    columns = []
    for every, fastest in map(paced_runs, points):
        runs = [run for run in every if run > 0]
        drawn = bootstrap([runs], np.min, rng) if fastest else bootstrap([runs], np.median, rng)
        columns.append(drawn[:, 0])
    return np.column_stack(columns)


def crossovers(experiment: Experiment, where: Callable[[Experiment, str], str]) -> list[dict[str, Any]]:
    """One entry per pair of timed series that share a group and a size measure, in the order of the series: where
    they cross, or who leads. `where` names a group's inputs for the statements ('random vector_int')."""
    timed = [s for s in experiment.series if s.unit == SECONDS and s.points]
    found = []
    for group, x_name in dict.fromkeys((s.group, s.x_name) for s in timed):
        together = [s for s in timed if s.group == group and s.x_name == x_name]
        for a, b in itertools.combinations(together, 2):
            rng = np.random.default_rng(BOOTSTRAP_SEED)
            entry = _entry(_pair(a, b, rng), group, x_name, where(experiment, group))
            # A contender dropped for failing is ranked in no finding: what it measured before stays in the table.
            kept = not (a.dropped or b.dropped)
            # Two contenders of yours are what one who brings them asks about; beside each of quorvil's strategies on
            # every input, one of yours is stated where the crossing is clear, as any other pair, and tabled always.
            entry["finding"] = kept and (clear(entry) or a.source == b.source == USER_SOURCE)
            found.append(entry)
    return found


def _entry(pair: _Pair, group: str, x_name: str, where: str) -> dict[str, Any]:
    entry: dict[str, Any] = {
        "between": [pair.a.label, pair.b.label], "group": group, "x_name": x_name, "on": pair.on,
        "at": None, "interval": None, "leader": None, "below": None, "ends": [],
    }  # fmt: skip
    signs = np.sign(pair.gap)
    nonzero = signs[signs != 0]
    words = _Words(pair, x_name, where)
    if not len(nonzero):
        entry["statement"] = words.unmeasured() if not pair.sizes else words.same()
        return entry
    first, last = int(nonzero[0]), int(nonzero[-1])
    ahead, behind = (pair.a, pair.b) if first < 0 else (pair.b, pair.a)
    oriented = -first * pair.gap  # below zero where `ahead` leads
    resampled = None if pair.resampled is None else -first * pair.resampled
    entry["ends"] = [_end(pair, oriented, resampled, i, ahead, behind) for i in sorted({0, len(pair.sizes) - 1})]
    if first == last:
        behind_at = [x for x, h in zip(pair.sizes, oriented) if h > 0]
        entry["leader"] = None if behind_at else ahead.label
        entry["statement"] = words.throughout(ahead, behind, entry["ends"], behind_at)
        return entry
    log_x = pair.log_x
    at = float(crossings(log_x, oriented)[0])
    met = zeros(log_x, oriented)
    low, high = (met[0], met[-1]) if resampled is None else percentiles(crossings(log_x, resampled))
    low, high = min(low, met[0], at), max(high, met[-1], at)
    interval = [_size(low) if low >= log_x[0] else None, _size(high) if high <= log_x[-1] else None]
    entry |= {"at": _size(at), "interval": interval, "below": ahead.label}
    entry["statement"] = words.crossing(ahead, behind, entry)
    return entry


def _end(
    pair: _Pair, oriented: Array, resampled: Array | None, index: int, ahead: Series, behind: Series
) -> dict[str, Any]:
    """Who leads at one measured size and by how much: the other's cost over its own, with its 95% interval over the
    resamples (none for counts). `oriented` is below zero where `ahead` leads."""
    direction = -1.0 if oriented[index] <= 0 else 1.0
    interval = None
    if resampled is not None:
        low, high = percentiles(np.exp(direction * resampled[:, index]))
        interval = [_rounded(low), _rounded(high)]
    leader = ahead if direction < 0 else behind
    return {"x": pair.sizes[index], "leader": leader.label, "ratio": _rounded(math.exp(direction * oriented[index])),
            "interval": interval}  # fmt: skip


def _size(log_x: float) -> float:
    return _rounded(math.exp(log_x))


def _rounded(value: float) -> float:
    return float(f"{value:.4g}")


def approximate(value: float) -> str:
    """A crossing size (above zero) as a reader takes it: two significant digits, with thousands separators."""
    digits = 1 - math.floor(math.log10(value))
    return number(round(value, digits) if digits > 0 else float(round(value, digits)))


def factor(value: float) -> str:
    """A ratio as the statements write it: '1.8' below ten, '12' and '1,200' above; '1.03' where one decimal would
    read 1.0, as if the two were alike."""
    if value < 10:
        return f"{value:.2f}" if round(value, 1) == 1.0 else f"{value:.1f}"
    return number(round(value))


def named(series: Series) -> str:
    """A contender as the statements name it: one of yours says so."""
    return f"{series.label} (yours)" if series.source == USER_SOURCE else series.label


@dataclass(frozen=True)
class _Words:
    """The sentences of one pair."""

    pair: _Pair
    x_name: str
    where: str

    def faster(self, ahead: Series, behind: Series) -> str:
        if self.pair.on == TIME:
            return f"{named(ahead)} is faster than {named(behind)}"
        return f"{named(ahead)} counts fewer {self.pair.on} than {named(behind)}"

    def size(self, value: float) -> str:
        return f"{self.x_name} = {number(value)}"

    def span(self) -> str:
        sizes = self.pair.sizes
        return f"{self.x_name} = {number(sizes[0])} to {number(sizes[-1])}"

    def lead(self, end: dict[str, Any], leader_named: bool = False) -> str:
        """'ahead by 1.8× [1.6, 2.0] at n = 8'; where the interval of the lead holds 1, the words of every ratio
        the lab states: 'about as fast at n = 8 (1.1× [0.9, 1.2])', or 'cannot tell at this size (n = 8: …)'."""
        interval = "" if end["interval"] is None else f" [{factor(end['interval'][0])}, {factor(end['interval'][1])}]"
        lead = f"{factor(end['ratio'])}×{interval}"
        words = ratio_words(end["ratio"], *end["interval"]) if end["interval"] is not None else ""
        if words == ALIKE_WORDS:
            return f"{words} at {self.size(end['x'])} ({lead})"
        if words == CANNOT_TELL:
            return f"{words} ({self.size(end['x'])}: {lead})"
        who = f"{named(self._series(end['leader']))} " if leader_named else ""
        return f"{who}ahead by {lead} at {self.size(end['x'])}"

    def _series(self, label: str) -> Series:
        return self.pair.a if self.pair.a.label == label else self.pair.b

    def unmeasured(self) -> str:
        return f"{named(self.pair.a)} and {named(self.pair.b)} were measured at no common size on {self.where}."

    def same(self) -> str:
        alike = "take the same time" if self.pair.on == TIME else f"count the same {self.pair.on}"
        return (
            f"{named(self.pair.a)} and {named(self.pair.b)} {alike} at every size from {self.span()} on {self.where}."
        )

    def throughout(self, ahead: Series, behind: Series, ends: list[dict[str, Any]], behind_at: list[float]) -> str:
        leads = " and ".join(self.lead(end) for end in ends)
        if len(self.pair.sizes) == 1:
            only = f"{self.size(self.pair.sizes[0])}, the one size both measured,"
            return f"{self.faster(ahead, behind)} at {only} on {self.where}: {leads}."
        if not behind_at:
            return f"{self.faster(ahead, behind)} throughout {self.span()} on {self.where}: {leads}."
        return (
            f"{self.faster(ahead, behind)} at both ends of {self.span()} on {self.where} ({leads}), but not "
            f"throughout: {named(behind)} is ahead at {self.x_name} = {', '.join(number(x) for x in behind_at)}."
        )

    def crossing(self, ahead: Series, behind: Series, entry: dict[str, Any]) -> str:
        first, last = entry["ends"]
        leads = f"{self.lead(first)}; {self.lead(last, leader_named=True)}"
        claim = f"{self.faster(ahead, behind)} below {crossing(entry)}"
        if entry["interval"] == [None, None]:
            return f"{named(ahead)} and {named(behind)} cannot be told apart on {self.where}: {claim} ({leads})."
        return f"{claim} on {self.where} ({leads})."


def crossing(crossover: dict[str, Any]) -> str:
    """'n ≈ 82 [76, 98]', with 'below n = 8' or 'beyond n = 4,096' for an end of the interval past the sizes measured;
    a crossing of counts, which do not vary, is exact. '' where they do not cross."""
    if crossover["at"] is None:
        return ""
    x_name, (low, high) = crossover["x_name"], crossover["interval"]
    shown = f"{x_name} ≈ {approximate(crossover['at'])}"
    if crossover["on"] != TIME and low == high:
        return f"{shown} (counted: exact)"
    first, last = crossover["ends"][0]["x"], crossover["ends"][-1]["x"]
    shown_low = f"below {x_name} = {number(first)}" if low is None else approximate(low)
    shown_high = f"beyond {x_name} = {number(last)}" if high is None else approximate(high)
    return f"{shown} [{shown_low}, {shown_high}]"


CLEAR_COUNT_LEAD = ALIKE
"""A count leads clearly beyond the ratio at which two times read "about as fast": a count is exact for the input
drawn, but another draw of a small input, or another hash, moves it by a tenth or more."""


def clear(crossover: dict[str, Any]) -> bool:
    """Whether a crossover is worth a finding: located within the sizes measured, its interval inside them, and a
    clear leader at each end (for a time, a ratio whose interval lies above 1)."""
    interval = crossover["interval"]
    if crossover["at"] is None or None in interval:
        return False
    return all(end["ratio"] >= CLEAR_COUNT_LEAD if end["interval"] is None else end["interval"][0] > 1
               for end in crossover["ends"])  # fmt: skip


def crossover_findings(experiment: Experiment) -> list[str]:
    """The crossovers a run's findings state (see `clear`), and every statement on two contenders of yours, which is
    what one who brings a contender asks about."""
    return [crossover["statement"] for crossover in experiment.analysis.get(CROSSOVERS, []) if crossover["finding"]]
