"""A comparison of two runs as it is kept: every series' changes point by point and its counts, written to and read
back from comparison.json, and told in short lines. How the changes are found is `compare`'s rule."""

from __future__ import annotations

import math
from collections import Counter
from dataclasses import dataclass, field
from typing import Any

from quorvil_lab import display
from quorvil_lab.codec import Field, Fields, Located, document, optional, plain
from quorvil_lab.text import counted, number

SCHEMA = "quorvil-lab-comparison"
SCHEMA_VERSION = 1
READABLE_VERSIONS = (1,)
CANNOT_TELL = "cannot tell"
CHANGES = ("faster", "slower", "same", CANNOT_TELL)
JUDGED = ("size", "series")
"""What a point's change was judged on: its own samples, or also its whole series', which it agrees with; such a
point takes the smaller p value, and with the series' the series' direction: it may read "slower" with a ratio of its
own below 1."""
TIME_BASES = ("paced", "time")
"""What a series' times were compared on: CPU time over the reference work's in both runs, or the time alone."""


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
    judged: str = "size"
    """What the change was judged on: see JUDGED."""


@dataclass(frozen=True)
class CountChange:
    """One operation count of a series, compared exactly at every size both runs hold it: those where it
    changed, as (size, base, new)."""

    name: str
    compared: int
    changed: tuple[tuple[float, float, float], ...] = ()

    @property
    def change(self) -> str:
        return "changed" if self.changed else "same"


@dataclass(frozen=True)
class CrossoverChange:
    """A pair of series whose crossover both runs state: `moved` where the new one lies beyond the old one's
    interval (or the old beyond the new's), or the leader changed; each run's statement as it read."""

    experiment_id: str
    group: str
    between: tuple[str, str]
    moved: bool
    base: str
    new: str

    @property
    def title(self) -> str:
        return f"{' · '.join(self.between)}, {self.group}"


@dataclass
class SeriesChange:
    """One series measured in both runs, point by point, and its counts."""

    experiment: str
    experiment_id: str
    family: str
    label: str
    group: str
    x_name: str
    points: list[PointChange] = field(default_factory=list)
    verdict_change: str | None = None
    basis: str = "time"
    """What its times were compared on: see TIME_BASES."""
    counts: list[CountChange] = field(default_factory=list)

    @property
    def title(self) -> str:
        return f"{self.label}, {self.group}"

    def changed(self, change: str) -> list[PointChange]:
        return [p for p in self.points if p.change == change]

    @property
    def largest(self) -> PointChange | None:
        """The significant change furthest from a ratio of 1, or None when no point changed."""
        changed = [p for p in self.points if p.change in ("slower", "faster")]
        return max(changed, key=lambda p: abs(math.log(p.ratio)), default=None)

    @property
    def changed_counts(self) -> list[CountChange]:
        return [count for count in self.counts if count.changed]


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
    crossovers: list[CrossoverChange] = field(default_factory=list)
    """Every pair of series whose crossover both runs stored (files saved before crossovers were stored have none)."""

    @property
    def moved_crossovers(self) -> list[CrossoverChange]:
        return [crossover for crossover in self.crossovers if crossover.moved]

    def summary(self) -> tuple[list[SummaryLine], list[SummaryLine], list[SeriesChange]]:
        """The series that got slower and faster, largest change first, and those that stayed within noise.

        A series that got slower at some sizes and faster at others is listed in both.
        """
        lines: dict[str, list[SummaryLine]] = {"slower": [], "faster": []}
        for series in self.series:
            for change, found in lines.items():
                points = series.changed(change)
                if points:  # judged with its series, a point may lie on the other side of 1: the furthest on this side
                    largest = max(points, key=lambda p: math.log(p.ratio) * (1 if change == "slower" else -1))
                    found.append(SummaryLine(series, change, len(points), largest))
        for found in lines.values():
            found.sort(key=lambda line: -abs(math.log(line.largest.ratio)))
        same = [s for s in self.series if s.largest is None]
        return lines["slower"], lines["faster"], same

    def counts(self) -> Counter[str]:
        """How many points got faster, slower, stayed the same or could not be told on this machine."""
        return Counter(p.change for s in self.series for p in s.points)

    def changed_counts(self) -> list[tuple[SeriesChange, CountChange]]:
        """Every count that changed somewhere, with its series."""
        return [(s, count) for s in self.series for count in s.changed_counts]

    def to_json(self) -> dict[str, Any]:
        return {"schema": SCHEMA, "schema_version": SCHEMA_VERSION, **COMPARISON_FIELDS.write(self)}

    @classmethod
    def from_json(cls, data: Any) -> Comparison:
        """The comparison that `to_json` wrote (comparison.json read back), checked field by field as it is
        read; raises SchemaError."""
        at, _ = document(data, SCHEMA, READABLE_VERSIONS, "quorvil-lab comparison file", "comparison")
        return COMPARISON_FIELDS.read(at, None)

    def __repr__(self) -> str:
        slower, faster, same = self.summary()
        counts = self.counts()
        compared = [count for s in self.series for count in s.counts]
        changed = self.changed_counts()
        lines = [
            f"Comparison of {self.base['name']} → {self.new['name']}: {counted(len(self.series), 'series', 'series')}, "
            f"{counted(sum(counts.values()), 'point')}: {number(counts['slower'])} slower, "
            f"{number(counts['faster'])} faster, {number(counts['same'])} within noise, "
            f"{number(counts[CANNOT_TELL])} that this machine cannot tell",
            f"  counts: {number(len(compared) - len(changed))} of {number(len(compared))} the same at every size",
        ]
        for line in (slower[:2] + faster[:2])[:4]:
            lines.append(f"  {line.change}: {line.series.experiment_id}: {line.series.title}: {describe(line.largest)}")
        for series, count in changed[:2]:
            lines.append(f"  count changed: {series.experiment_id}: {series.title}: {describe_count(count, series)}")
        moved = self.moved_crossovers
        if self.crossovers:
            lines.append(
                f"  crossovers: {number(len(moved))} of {number(len(self.crossovers))} moved beyond their interval"
            )
        lines += [f"  crossover moved: {c.experiment_id}: {c.new}" for c in moved[:2]]
        lines += [f"  warning: {warning.split('. ')[0].rstrip('.')}." for warning in self.warnings]  # first sentences
        return "\n".join(lines)

    def _repr_html_(self) -> str | None:
        return display.html(self)


# Each record's fields, in the order comparison.json holds them: one table per record both writes it and reads it
# back (see codec.Fields). Version 1 files of comparisons made before counts were compared, times paced, points
# judged with their series and crossovers compared hold none of those fields: their comparisons are read as the
# current lab would store them (times alone, each point judged on its own samples, no crossover compared).

RUN_FACTS_FIELDS: Fields[dict[str, Any], object] = Fields(dict, (
    Field("name", plain(Located.text)),
    Field("created", plain(Located.text)),
    Field("preset", plain(Located.text)),
    Field("seed", plain(Located.integer)),
    Field("repeats", plain(lambda at: at.integer(least=1))),
    Field("quorvil", optional(plain(Located.text))),
    Field("python", optional(plain(Located.text))),
    Field("machine", plain(Located.text)),
))  # fmt: skip
"""What says which run was compared: a mapping of these fields, as `compare` builds it."""


def _interval(at: Located) -> list[float]:
    low_high = at.numbers(least=0.0)
    if len(low_high) != 2:
        at.fail("must be the lowest and the highest ratio")
    return low_high


def _probability(at: Located) -> float:
    return at.number(0.0, 1.0)


POINT_CHANGE_FIELDS: Fields[PointChange, object] = Fields(PointChange, (
    Field("x", plain(lambda at: at.number(above=0.0))),
    Field("ratio", plain(lambda at: at.number(above=0.0))),
    Field("ci", plain(_interval), write=list, attribute=("low", "high")),
    Field("p_value", plain(_probability)),
    Field("p_adjusted", plain(_probability)),
    Field("change", plain(lambda at: at.choice(CHANGES))),
    Field("judged", plain(lambda at: at.choice(JUDGED)), missing="size"),
))  # fmt: skip


def _changed_sizes(at: Located) -> tuple[tuple[float, float, float], ...]:
    return tuple(
        (point.field("x").number(above=0.0), point.field("base").number(), point.field("new").number())
        for point in at.items("change")
    )


COUNT_CHANGE_FIELDS: Fields[CountChange, object] = Fields(CountChange, (
    Field("name", plain(Located.text)),
    Field("compared", plain(lambda at: at.integer(least=1))),
    Field("changed", plain(_changed_sizes),
          write=lambda changed: [{"x": x, "base": base, "new": new} for x, base, new in changed]),
))  # fmt: skip


SERIES_CHANGE_FIELDS: Fields[SeriesChange, object] = Fields(SeriesChange, (
    Field("experiment", plain(Located.prose)),
    Field("experiment_id", plain(Located.text)),
    Field("family", plain(Located.text)),
    Field("label", plain(Located.text)),
    Field("group", plain(Located.text)),
    Field("x_name", plain(Located.text)),
    Field("verdict_change", optional(plain(Located.prose))),
    Field("basis", plain(lambda at: at.choice(TIME_BASES)), missing="time"),
    Field("counts", lambda at, _: COUNT_CHANGE_FIELDS.read_each(at, "count", None),
          write=COUNT_CHANGE_FIELDS.write_each, missing=[]),
    Field("points", lambda at, _: POINT_CHANGE_FIELDS.read_each(at, "point", None),
          write=POINT_CHANGE_FIELDS.write_each),
))  # fmt: skip


def _pair(at: Located) -> tuple[str, str]:
    between = [label.text() for label in at.items("label")]
    if len(between) != 2:
        at.fail("must be a pair")
    return between[0], between[1]


CROSSOVER_CHANGE_FIELDS: Fields[CrossoverChange, object] = Fields(CrossoverChange, (
    Field("experiment_id", plain(Located.text)),
    Field("group", plain(Located.text)),
    Field("between", plain(_pair), write=list),
    Field("moved", plain(Located.boolean)),
    Field("base", plain(Located.prose)),
    Field("new", plain(Located.prose)),
))  # fmt: skip


COMPARISON_FIELDS: Fields[Comparison, object] = Fields(Comparison, (
    Field("base", RUN_FACTS_FIELDS.read, write=RUN_FACTS_FIELDS.write),
    Field("new", RUN_FACTS_FIELDS.read, write=RUN_FACTS_FIELDS.write),
    Field("warnings", plain(lambda at: [warning.prose() for warning in at.items("warning")])),
    Field("series", lambda at, _: SERIES_CHANGE_FIELDS.read_each(at, "series", None),
          write=SERIES_CHANGE_FIELDS.write_each),
    Field("crossovers", lambda at, _: CROSSOVER_CHANGE_FIELDS.read_each(at, "crossover", None),
          write=CROSSOVER_CHANGE_FIELDS.write_each, missing=[]),
))  # fmt: skip


def describe(point: PointChange) -> str:
    """'1.52× [1.41, 1.64] at 4,096' style text of one point's change."""
    return f"{point.ratio:.3g}× [{point.low:.3g}, {point.high:.3g}] at {number(point.x)}"


def describe_count(count: CountChange, series: SeriesChange) -> str:
    """'comparisons at n = 4,096: 52,310 → 61,002', the first change of a count, and how many sizes changed."""
    x, base, new = count.changed[0]
    more = f" (and at {counted(len(count.changed) - 1, 'other size')})" if len(count.changed) > 1 else ""
    return f"{count.name} at {series.x_name} = {number(x)}: {exact(base)} → {exact(new)}{more}"


def exact(value: float) -> str:
    """A count as it was recorded: with thousands separators, and every digit of a fraction (a mean of probes),
    so that two counts that differ never read alike."""
    return number(value) if float(value).is_integer() else f"{value:,}"
