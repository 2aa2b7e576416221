"""A comparison of two runs as it is kept: every series' changes point by point and its counts, written to and read
back from comparison.json, and told in short lines. How the changes are found is `compare`'s rule."""

from __future__ import annotations

import math
from collections import Counter
from dataclasses import dataclass, field
from typing import Any

from quorvil_lab import display
from quorvil_lab.codec import Located, document
from quorvil_lab.text import counted, number

SCHEMA = "quorvil-lab-comparison"
SCHEMA_VERSION = 1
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
                    "basis": s.basis,
                    "counts": [
                        {
                            "name": c.name,
                            "compared": c.compared,
                            "changed": [{"x": x, "base": base, "new": new} for x, base, new in c.changed],
                        }
                        for c in s.counts
                    ],  # fmt: skip
                    "points": [
                        {
                            "x": p.x,
                            "ratio": p.ratio,
                            "ci": [p.low, p.high],
                            "p_value": p.p_value,
                            "p_adjusted": p.p_adjusted,
                            "change": p.change,
                            "judged": p.judged,
                        }
                        for p in s.points
                    ],
                }
                for s in self.series
            ],
            "crossovers": [
                {
                    "experiment_id": c.experiment_id,
                    "group": c.group,
                    "between": list(c.between),
                    "moved": c.moved,
                    "base": c.base,
                    "new": c.new,
                }
                for c in self.crossovers
            ],  # fmt: skip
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
            # not in files written before crossovers were compared
            [_crossover_change_from(c) for c in at.field("crossovers", []).items("crossover")],
        )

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


def _run_facts_from(at: Located) -> dict[str, Any]:
    def optional_text(key: str) -> str | None:
        found = at.field(key).optional()
        return found.text() if found else None

    return {"name": at.field("name").text(), "created": at.field("created").text(),
            "preset": at.field("preset").text(), "seed": at.field("seed").integer(),
            "repeats": at.field("repeats").integer(least=1), "quorvil": optional_text("quorvil"),
            "python": optional_text("python"), "machine": at.field("machine").text()}  # fmt: skip


def _point_change_from(at: Located) -> PointChange:
    interval = at.field("ci")
    low_high = interval.numbers(least=0.0)
    if len(low_high) != 2:
        interval.fail("must be the lowest and the highest ratio")
    low, high = low_high
    return PointChange(at.field("x").number(above=0.0), at.field("ratio").number(above=0.0), low, high,
                       at.field("p_value").number(0.0, 1.0), at.field("p_adjusted").number(0.0, 1.0),
                       at.field("change").choice(CHANGES), at.field("judged", "size").choice(JUDGED))  # fmt: skip


def _count_change_from(at: Located) -> CountChange:
    changed = [
        (point.field("x").number(above=0.0), point.field("base").number(), point.field("new").number())
        for point in at.field("changed").items("change")
    ]
    return CountChange(at.field("name").text(), at.field("compared").integer(least=1), tuple(changed))


def _crossover_change_from(at: Located) -> CrossoverChange:
    between = [label.text() for label in at.field("between").items("label")]
    if len(between) != 2:
        at.field("between").fail("must be a pair")
    return CrossoverChange(at.field("experiment_id").text(), at.field("group").text(), (between[0], between[1]),
                           at.field("moved").boolean(), at.field("base").prose(), at.field("new").prose())  # fmt: skip


def _series_change_from(at: Located) -> SeriesChange:
    verdict_change = at.field("verdict_change").optional()
    counts = at.field("counts", []).items("count")  # a version 1 file may compare times alone
    return SeriesChange(
        experiment=at.field("experiment").prose(),
        experiment_id=at.field("experiment_id").text(),
        family=at.field("family").text(),
        label=at.field("label").text(),
        group=at.field("group").text(),
        x_name=at.field("x_name").text(),
        points=[_point_change_from(point) for point in at.field("points").items("point")],
        verdict_change=verdict_change.prose() if verdict_change else None,
        basis=at.field("basis", "time").choice(TIME_BASES),
        counts=[_count_change_from(count) for count in counts],
    )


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
