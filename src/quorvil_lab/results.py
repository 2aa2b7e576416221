"""The results of a lab run: series of measured points, saved to and loaded from results.json."""

from __future__ import annotations

import html
import os
import platform
import statistics
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass, field
from datetime import UTC, datetime
from importlib import metadata
from pathlib import Path
from typing import TYPE_CHECKING, Any, cast

from quorvil_lab import display
from quorvil_lab.codec import Field, Fields, Located, document, optional, plain, read_json, write_json
from quorvil_lab.errors import SchemaError as SchemaError  # raised by load_results, beside it for its callers
from quorvil_lab.growth import KEYS
from quorvil_lab.growth import model_names as model_names  # for the views, which read verdicts with results
from quorvil_lab.kinds import ExperimentKind
from quorvil_lab.text import counted, number

if TYPE_CHECKING:
    from quorvil_lab.family import Families, Family

SCHEMA = "quorvil-lab-results"
SCHEMA_VERSION = 2
READABLE_VERSIONS = (1, 2)
"""Version 1 stored times in the series' own unit, and no verdicts, analysis or CPU samples; every version is read
by the one reader, which takes what an older file holds otherwise as the current version holds it."""
SECONDS = "s"
UNIT_SECONDS = {"s": 1.0, "ms": 1e-3, "µs": 1e-6, "ns": 1e-9}
SHOWN_LINES = 4
"""Series or findings a plain-text repr lists before it counts the rest."""
CROSSOVERS = "crossovers"
"""The key of an experiment's analysis that holds where its pairs of series cross, whatever its kind."""

Params = dict[str, float | int | str]
SeriesParams = dict[str, str]
"""What tells a series from the others of its family (container, strategy, shape, table, hash, contender, ...),
set where it is measured; its label and group are made from them for display."""


@dataclass
class Point:
    """One measured point: every raw sample (seconds, for a time) and counts that do not vary by repeat.

    `cpu_samples` are the same runs read on the thread's CPU clock, which a busy machine does not
    inflate; `reference_samples` the lab's fixed reference work, read on that clock just before each run: how
    fast the machine ran then. The verdicts are drawn from the two.
    """

    x: float
    samples: list[float]
    params: Params = field(default_factory=dict)
    counts: dict[str, float] = field(default_factory=dict)
    cpu_samples: list[float] = field(default_factory=list)
    reference_samples: list[float] = field(default_factory=list)

    @property
    def median(self) -> float:
        return statistics.median(self.samples)

    @property
    def quartiles(self) -> tuple[float, float]:
        """The first and third quartile of the samples (the median itself for a single sample)."""
        if len(self.samples) < 2:
            return self.samples[0], self.samples[0]
        q1, _, q3 = statistics.quantiles(self.samples, n=4, method="inclusive")
        return q1, q3


PEAK_BYTES = "peak_bytes"
VERDICT_BASES = ("time", "comparisons", "steps", PEAK_BYTES)
"""What a verdict may be judged on: the time, or an operation count that every point of its series holds (these,
or one its kind of experiment declares), or, for the verdict on memory, the peak bytes of a call."""


@dataclass(frozen=True)
class Regimes:
    """A series whose growth changes within the measured range: the classes below the size where its two
    straight pieces on log-log axes meet, the classes above it, and that size with its 95% interval."""

    below: tuple[str, ...]
    above: tuple[str, ...]
    meet: float
    meet_low: float
    meet_high: float

    def words(self, x_name: str) -> str:
        """'flat up to n ≈ 256 [200, 320], then grows as n'."""
        where = f"{x_name} ≈ {_size(self.meet)} [{_size(self.meet_low)}, {_size(self.meet_high)}]"
        return f"{_regime_words(self.below, x_name)} up to {where}, then {_regime_words(self.above, x_name)}"

    def to_json(self) -> dict[str, Any]:
        return {"below": list(self.below), "above": list(self.above), "meet": self.meet,
                "meet_low": self.meet_low, "meet_high": self.meet_high}  # fmt: skip


def _size(x: float) -> str:
    """A size where two regimes meet, to three digits: the grid it was found on steps by 3%."""
    return number(float(f"{x:.3g}") if x >= 1000 else round(x))


def _regime_words(models: tuple[str, ...], x_name: str) -> str:
    """'flat', 'grows as n', 'flat or log n'."""
    growing = model_names([key for key in models if key != "1"], x_name, explained=False)
    if "1" not in models:
        return f"grows as {growing}"
    return "flat" if models == ("1",) else f"flat or {growing}"


@dataclass(frozen=True)
class Verdict:
    """The growth class of a series: one model key, or several when the measured range cannot tell them
    apart; with the slope of log time against log size and the half-width of its 95% interval. Where the growth
    changes within the range, `regimes` names both and where they meet, and `models` are those of its largest
    sizes."""

    models: tuple[str, ...]
    slope: float
    slope_ci: float
    intercept: float = 0.0
    """log time at size 1 of the power law the plots draw: time = e^intercept · size^slope."""
    basis: str = "time"
    """What the classes were judged on: "time", or the operation count they were drawn from ("comparisons",
    "steps"), which does not vary with how fast the machine ran."""
    regimes: Regimes | None = None

    def growth(self, x_name: str = "n") -> str:
        """The verdict in words, as every view shows it: 'n log n', 'n or n log n' where the range cannot
        separate them, or both regimes and where they meet."""
        if self.regimes is not None:
            return self.regimes.words(x_name)
        return model_names(self.models, x_name, explained=False)

    def describe(self, x_name: str = "n") -> str:
        """'n log n (slope 1.07 ± 0.03)', or every class the range cannot separate."""
        return f"{self.growth(x_name)} (slope {self.slope:.2f} ± {self.slope_ci:.2f})"

    def __repr__(self) -> str:
        return f"Verdict: {self.describe()}"

    def _repr_html_(self) -> str:
        return f"<span>growth: {html.escape(self.describe())}</span>"

    def to_json(self) -> dict[str, Any]:
        return VERDICT_FIELDS.write(self)


@dataclass(frozen=True)
class SpacePoint:
    """The most memory one call added at any moment, in bytes, at one size; None where it was not measured."""

    x: float
    peak_bytes: int | None


@dataclass
class Space:
    """The memory a series' calls add: one untimed call measured at each size it was timed at, the verdict on how
    that grows (judged on the peak bytes, against the series' own size), and how it was measured or why not."""

    note: str
    points: list[SpacePoint] = field(default_factory=list)
    floor: str = "1"
    """The slowest class its memory can grow as (a table holds its slots: "x"); none below it is offered."""
    ceiling: str = "x3"
    """The fastest class its memory can grow as (a merge buffer never holds more than the list: "x"); none above it
    is offered."""
    verdict: Verdict | None = None

    @property
    def measured(self) -> list[SpacePoint]:
        return [p for p in self.points if p.peak_bytes is not None]


@dataclass
class Series:
    """Points of one contender (an algorithm with its settings) on one kind of input, in growing x."""

    label: str
    group: str
    x_name: str
    unit: str
    source: str = "quorvil"
    timer: str = "own clock"
    cut: str | None = None
    points: list[Point] = field(default_factory=list)
    verdict: Verdict | None = None
    params: SeriesParams = field(default_factory=dict)
    dropped: str | None = None
    """Why its contender was measured no further after failing on some input (it keeps what it measured), or None."""
    space: Space | None = None
    """The memory its calls add; None for a series read from a file written before the lab measured memory, or one
    that is not timed."""
    counted: list[Point] = field(default_factory=list)
    """Sizes past its last timed point whose operations were counted but not timed, in growing x: counting runs
    once, untimed, and goes on past the time budget's cut. Their points hold counts and no samples."""

    @property
    def counted_points(self) -> list[Point]:
        """Every point that holds its counts: the timed ones, then those counted past them."""
        return [*self.points, *self.counted]

    @property
    def title(self) -> str:
        return f"{self.label}, {self.group}"

    def describe(self) -> str:
        """'FIRST, sorted: 8 points up to n = 32768, n² (slope 2.01 ± 0.03)'."""
        if not self.points:
            return f"{self.title}: no points"
        growth = self.verdict.describe(self.x_name) if self.verdict else "no verdict"
        cut = ", cut at the time budget" if self.cut else ""
        beyond = f", counted up to {self.x_name} = {number(self.counted[-1].x)}" if self.counted else ""
        return (
            f"{self.title}: {counted(len(self.points), 'point')} up to {self.x_name} = {number(self.points[-1].x)}"
            f"{cut}{beyond}, {growth}"
        )

    def __repr__(self) -> str:
        return f"Series {self.describe()}"

    def _repr_html_(self) -> str:
        return f"<span>{html.escape(self.describe())}</span>"


@dataclass
class Experiment:
    """Series measured together, drawn together: one or more plots in the report."""

    id: str
    family: str
    kind: str
    title: str
    params: Params = field(default_factory=dict)
    notes: list[str] = field(default_factory=list)
    series: list[Series] = field(default_factory=list)
    analysis: dict[str, Any] = field(default_factory=dict)
    """What the analysis drew from the series beyond their verdicts (cost lines, ratios), for every view."""
    family_record: Family | None = field(default=None, compare=False, repr=False)
    """The family that measured it, whose parts analyse and show it: set by whoever resolved the families (a run,
    a load); None for an experiment of a family not registered here, shown by its growth table alone."""

    def find(self, label: str, group: str) -> Series | None:
        return next((s for s in self.series if s.label == label and s.group == group), None)

    def stopped_short(self, series: Series) -> bool:
        """Whether `series` was cut before the largest size measured on its axis for its group (for every group,
        where it is its group's only series): one cut at that size went as far as every other, and stopped
        nothing. Groups may reach different sizes on one axis, as instances of n items reach different n·W."""
        axis = [s for s in self.series if s.x_name == series.x_name]
        group = [s for s in axis if s.group == series.group]
        largest = max((p.x for s in (group if len(group) > 1 else axis) for p in s.points), default=0.0)
        return bool(series.cut and series.points) and max(p.x for p in series.points) < largest

    def __repr__(self) -> str:
        points = sum(len(s.points) for s in self.series)
        lines = [f"Experiment {self.id!r}: {self.title}: {number(len(self.series))} series, {counted(points, 'point')}"]
        lines += [f"  {s.describe()}" for s in self.series[:SHOWN_LINES]]
        if len(self.series) > SHOWN_LINES:
            lines.append(f"  … and {len(self.series) - SHOWN_LINES} more series")
        crossovers = self.analysis.get(CROSSOVERS)
        if crossovers is not None:
            crossing = sum(c["at"] is not None for c in crossovers)
            lines.append(
                f"  where they cross: {counted(len(crossovers), 'pair')} of series, {number(crossing)} crossing"
            )
        return "\n".join(lines)

    def _repr_html_(self) -> str | None:
        return display.html(self)


@dataclass(frozen=True)
class Asked:
    """What a run was asked beyond its preset: sizes (what a size is to each family, in `meaning`), a time budget per
    call and repeats where they were given, and each family's filters by keyword, the choices it measured. Empty
    where the preset alone was asked, as in every file written before runs could be asked more."""

    sizes: tuple[int, ...] | None = None
    meaning: Mapping[str, str] = field(default_factory=dict)
    budget_seconds: float | None = None
    repeats: int | None = None
    filters: Mapping[str, Mapping[str, tuple[str, ...]]] = field(default_factory=dict)

    def describe(self) -> str:
        """'sizes 8 to 4,096 (10 sizes; sorting: n, the elements sorted); a budget of 2 s per call; sorting:
        containers=['vector_int'], shapes=['random']', or '' where nothing was asked."""
        said = []
        if self.sizes:
            shown = (", ".join(map(number, self.sizes)) if len(self.sizes) <= 4
                     else f"{number(self.sizes[0])} to {number(self.sizes[-1])} ({counted(len(self.sizes), 'size')})")  # fmt: skip
            meanings = "; ".join(f"{family}: {meaning}" for family, meaning in self.meaning.items())
            said.append(f"sizes {shown}" + (f" ({meanings})" if meanings else ""))
        if self.budget_seconds is not None:
            said.append(f"a budget of {self.budget_seconds:g} s per call")
        if self.repeats is not None:
            said.append(counted(self.repeats, "repeat"))
        for family, chosen in self.filters.items():
            # As the lab's run takes them, so that the words say how to ask for the same again.
            said.append(f"{family}: " + ", ".join(f"{keyword}={list(values)!r}" for keyword, values in chosen.items()))
        return "; ".join(said)

    def to_json(self) -> dict[str, Any]:
        found: dict[str, Any] = {}
        if self.sizes is not None:
            found |= {"sizes": list(self.sizes), "meaning": dict(self.meaning)}
        if self.budget_seconds is not None:
            found["budget_seconds"] = self.budget_seconds
        if self.repeats is not None:
            found["repeats"] = self.repeats
        if self.filters:
            found["filters"] = {
                family: {k: list(v) for k, v in chosen.items()} for family, chosen in self.filters.items()
            }
        return found


def _asked(at: Located) -> Asked:
    sizes = at.field("sizes", None).optional()
    meaning = at.field("meaning", None).optional()
    budget = at.field("budget_seconds", None).optional()
    repeats = at.field("repeats", None).optional()
    filters = at.field("filters", None).optional()
    return Asked(
        sizes=tuple(size.integer(least=1) for size in sizes.items("size")) if sizes else None,
        meaning={family: words.prose() for family, words in meaning.entries()} if meaning else {},
        budget_seconds=budget.number(above=0.0) if budget else None,
        repeats=repeats.integer(least=1) if repeats else None,
        filters={
            family: {keyword: tuple(value.text() for value in values.items("choice")) for keyword, values in chosen.entries()}
            for family, chosen in filters.entries()
        } if filters else {},
    )  # fmt: skip


@dataclass(frozen=True)
class Finding:
    """One statement of a run, in plain words with its numbers: the family it is about (its heading in every
    view), its shape (what kind of statement it is, such as "quadratic" or "gap": statements of one shape read
    alike), and its weight, how much a student would underline it (0: never a headline). `headline` says whether
    the analysis chose it to head every view."""

    text: str
    family: str = ""
    shape: str = ""
    weight: float = 0.0
    headline: bool = False

    def __str__(self) -> str:
        return self.text

    def to_json(self) -> dict[str, Any]:
        return {"text": self.text, "family": self.family, "shape": self.shape, "weight": self.weight,
                "headline": self.headline}  # fmt: skip


def as_findings(findings: Sequence[Finding | str]) -> list[Finding]:
    """Findings given as plain text, as older runs held them, are findings of no family."""
    return [one if isinstance(one, Finding) else Finding(str(one)) for one in findings]


def headlines(findings: Sequence[Finding]) -> list[Finding]:
    """The findings that head a view: those the analysis chose, or every one of an older run, which chose none."""
    findings = as_findings(findings)
    chosen = [finding for finding in findings if finding.headline]
    return chosen if chosen or any(finding.family for finding in findings) else list(findings)


def by_family(findings: Sequence[Finding]) -> dict[str, list[Finding]]:
    """The findings no headline holds, under their families in the order they came."""
    grouped: dict[str, list[Finding]] = {}
    for finding in as_findings(findings):
        if not finding.headline and finding.family:
            grouped.setdefault(finding.family, []).append(finding)
    return grouped


@dataclass
class Results:
    """Everything a run measured, with what is needed to repeat it."""

    seed: int
    preset: str
    repeats: int
    budget_seconds: float
    families: list[str]
    environment: dict[str, Any]
    created: str = field(default_factory=lambda: datetime.now(UTC).isoformat(timespec="seconds"))
    experiments: list[Experiment] = field(default_factory=list)
    findings: list[Finding] = field(default_factory=list)
    interrupted: str | None = None
    """Why the run stopped early (its series are cut where it stopped), or None for a complete run."""
    asked: Asked = field(default_factory=Asked)

    def __post_init__(self) -> None:
        self.findings = as_findings(self.findings)

    def __repr__(self) -> str:
        series = [s for e in self.experiments for s in e.series]
        points = sum(len(s.points) for s in series)
        asked = self.asked.describe()
        lines = [
            f"Results of {', '.join(self.families)} (preset {self.preset}, seed {self.seed}, "
            f"{counted(self.repeats, 'repeat')}{'; ' + asked if asked else ''}): "
            f"{counted(len(self.experiments), 'experiment')}, {number(len(series))} series, {counted(points, 'point')}"
        ]
        if self.interrupted:
            lines.append(f"  {self.interrupted}")
        shown = headlines(self.findings)
        lines += [f"  • {finding}" for finding in shown[:SHOWN_LINES]]
        if len(self.findings) > min(len(shown), SHOWN_LINES):
            lines.append(f"  … and {len(self.findings) - min(len(shown), SHOWN_LINES)} more findings")
        return "\n".join(lines)

    def _repr_html_(self) -> str | None:
        return display.html(self)

    def to_json(self) -> dict[str, Any]:
        return {"schema": SCHEMA, "schema_version": SCHEMA_VERSION, **RESULTS_FIELDS.write(self)}

    def save(self, path: Path) -> None:
        """Writes results.json, replacing any file there whole or not at all (FolderError if it cannot)."""
        write_json(path, self.to_json())


# Each record's fields, in the order results.json holds them: one table per record both writes it and reads it
# back (see codec.Fields), checking the file in one walk, field by field as it is read.
LARGEST_X = 1e15
"""Sizes are counts of things a machine holds or steps it takes; beyond this a log axis or a power law overflows."""
LARGEST_SLOPE = 10.0
LARGEST_INTERCEPT = 100.0


def _param(at: Located) -> float | int | str:
    if isinstance(at.value, str):
        return at.text()
    number = at.number()
    return at.value if isinstance(at.value, int) else number


def _params(at: Located) -> Params:
    return {name: _param(value) for name, value in at.entries()}


def _samples(at: Located) -> list[float]:
    samples = at.numbers(least=0.0)
    if not samples:
        at.fail("a point needs at least one sample")
    return samples


def _times(at: Located) -> list[float]:
    return at.numbers(least=0.0)


POINT_FIELDS: Fields[Point, object] = Fields(Point, (
    Field("x", plain(lambda at: at.number(above=0.0, most=LARGEST_X))),
    Field("params", plain(_params)),
    Field("samples", plain(_samples)),
    Field("cpu_samples", plain(_times), missing=[]),  # version 1 holds none
    Field("reference_samples", plain(_times), missing=[]),  # nor does version 2 before points held them
    Field("counts", plain(lambda at: at.number_map(least=0.0))),
))  # fmt: skip
COUNTED_POINT_FIELDS: Fields[Point, object] = Fields(lambda **values: Point(samples=[], **values), (
    Field("x", plain(lambda at: at.number(above=0.0, most=LARGEST_X))),
    Field("params", plain(_params)),
    Field("counts", plain(lambda at: at.number_map(least=0.0))),
))  # fmt: skip
"""A size counted past the timed points: its counts, and no samples."""


def _models(at: Located) -> tuple[str, ...]:
    models = tuple(model.choice(KEYS) for model in at.items("model"))
    if len(set(models)) < len(models):
        at.fail("a verdict names distinct models, or none where too few points judge")
    return models


VERDICT_FIELDS: Fields[Verdict, ExperimentKind] = Fields(Verdict, (
    Field("models", plain(_models), write=list),
    Field("slope", plain(lambda at: at.number(-LARGEST_SLOPE, LARGEST_SLOPE))),
    Field("slope_ci", plain(lambda at: at.number(least=0.0))),
    Field("intercept", plain(lambda at: at.number(-LARGEST_INTERCEPT, LARGEST_INTERCEPT)), missing=0.0),
    Field("basis", lambda at, kind: at.choice((*VERDICT_BASES, *kind.judged_counts)), missing="time"),
    Field("regimes", optional(plain(lambda at: _regimes(at))), write=lambda found: found.to_json() if found else None,
          missing=None),  # a verdict of one regime, as every file before verdicts named regimes
))  # fmt: skip


def _regimes(at: Located) -> Regimes:
    below, above = (tuple(m.choice(KEYS) for m in at.field(side).items("model")) for side in ("below", "above"))
    meet = at.field("meet").number(above=0.0, most=LARGEST_X)
    low = at.field("meet_low").number(above=0.0, most=meet)
    return Regimes(below, above, meet, low, at.field("meet_high").number(least=meet, most=LARGEST_X))


def _series_params(at: Located) -> SeriesParams:
    return {Located(name, value.path).identifier(): value.text() for name, value in at.entries()}


SPACE_POINT_FIELDS: Fields[SpacePoint, object] = Fields(SpacePoint, (
    Field("x", plain(lambda at: at.number(above=0.0, most=LARGEST_X))),
    Field("peak_bytes", optional(plain(lambda at: at.integer(least=0))), missing=None),
))  # fmt: skip
SPACE_FIELDS: Fields[Space, ExperimentKind] = Fields(Space, (
    Field("note", plain(Located.prose)),
    Field("points", lambda at, _: SPACE_POINT_FIELDS.read_each(at, "point", None),
          write=SPACE_POINT_FIELDS.write_each),
    Field("floor", plain(lambda at: at.choice(KEYS)), missing="1"),
    Field("ceiling", plain(lambda at: at.choice(KEYS)), missing="x3"),
    Field("verdict", optional(VERDICT_FIELDS.read),
          write=lambda verdict: VERDICT_FIELDS.write(verdict) if verdict else None, missing=None),
))  # fmt: skip
"""The memory a series' calls add; a file written before the lab measured memory holds none."""

SERIES_FIELDS: Fields[Series, ExperimentKind] = Fields(Series, (
    Field("label", plain(Located.text)),
    Field("group", plain(Located.text)),
    Field("params", optional(plain(_series_params)), missing=None),  # None: see _series_as_now
    Field("x_name", plain(Located.text)),
    Field("unit", plain(Located.text)),
    Field("source", plain(Located.text)),
    Field("timer", plain(Located.text)),
    Field("cut", optional(plain(Located.prose)), missing=None),
    Field("dropped", optional(plain(Located.prose)), missing=None),  # None: see _dropped_by_notes
    Field("verdict", optional(VERDICT_FIELDS.read),
          write=lambda verdict: VERDICT_FIELDS.write(verdict) if verdict else None, missing=None),
    Field("space", optional(SPACE_FIELDS.read), write=lambda space: SPACE_FIELDS.write(space) if space else None,
          missing=None),
    Field("points", lambda at, _: POINT_FIELDS.read_each(at, "point", None),
          write=POINT_FIELDS.write_each),
    Field("counted", lambda at, _: COUNTED_POINT_FIELDS.read_each(at, "point", None),
          write=COUNTED_POINT_FIELDS.write_each, missing=[]),  # none before counting went past the time budget's cut
))  # fmt: skip


@dataclass(frozen=True)
class _ExperimentReading:
    """What an experiment's fields are read by: its kind, and its parameters, which are read first."""

    kind: ExperimentKind
    params: Params


def _pair_of(at: Located, read: Callable[[Located], Any]) -> list[Any]:
    found = at.items("end")
    if len(found) != 2:
        at.fail("must be a pair")
    return [read(end) for end in found]


def _optional_size(at: Located) -> float | None:
    return None if at.optional() is None else at.number(above=0.0, most=LARGEST_X)


def _label(at: Located) -> str | None:
    return None if at.optional() is None else at.text()


def _crossover_end(at: Located) -> dict[str, Any]:
    interval = at.field("interval", None)
    return {
        "x": at.field("x").number(above=0.0, most=LARGEST_X),
        "leader": at.field("leader").text(),
        "ratio": at.field("ratio").number(least=1.0),
        "interval": None if interval.optional() is None else _pair_of(interval, lambda end: end.number(above=0.0)),
    }


def _crossover(at: Located) -> dict[str, Any]:
    """Where two series cross (`at`, with its 95% `interval`, an end of which is null where it reaches past the
    sizes measured; `below`, the one ahead below it), or who leads throughout (`leader`); by how much at each end;
    `statement` says it as the findings do, and `finding` whether they do."""
    interval = at.field("interval", None)
    crossover = {
        "between": _pair_of(at.field("between"), Located.text),
        "group": at.field("group").text(),
        "x_name": at.field("x_name").text(),
        "on": at.field("on").text(),
        "at": _optional_size(at.field("at", None)),
        "interval": None if interval.optional() is None else _pair_of(interval, _optional_size),
        "leader": _label(at.field("leader", None)),
        "below": _label(at.field("below", None)),
        "ends": [_crossover_end(end) for end in at.field("ends").items("end")],
        "statement": at.field("statement").prose(),
        "finding": at.field("finding").boolean(),
    }
    if (crossover["at"] is None) != (crossover["interval"] is None):
        at.fail("a crossover has an interval exactly where it has a size")
    return crossover


def _analysis(at: Located, reading: _ExperimentReading) -> dict[str, Any]:
    """An experiment's stored analysis, read as its views read it; empty (drawn again when shown) if absent. Its
    crossovers are read here for every kind; a file saved before they were stored has none, and says so."""
    stored = at.object()
    own = Located({key: value for key, value in stored.items() if key != CROSSOVERS}, at.path)
    read = reading.kind.analysis
    analysis = {} if not own.value else read(own) if read else cast(dict[str, Any], own.free())
    crossovers = at.field(CROSSOVERS, None).optional()
    if crossovers is not None:
        analysis[CROSSOVERS] = [_crossover(entry) for entry in crossovers.items("crossover")]
    return analysis


EXPERIMENT_FIELDS: Fields[Experiment, _ExperimentReading] = Fields(Experiment, (
    Field("id", plain(Located.identifier)),
    Field("family", plain(Located.identifier)),
    Field("kind", lambda _, reading: reading.kind.kind),
    Field("title", plain(Located.prose)),
    Field("params", lambda _, reading: reading.params),
    Field("notes", plain(lambda at: [note.prose() for note in at.items("note")])),
    Field("analysis", _analysis, missing={}),
    Field("series", lambda at, reading: [_series(series, reading) for series in at.items("series")],
          write=SERIES_FIELDS.write_each),
))  # fmt: skip


ENVIRONMENT_TEXTS = ("quorvil", "python", "implementation", "platform", "cpu", "reference")
LOAD_AVERAGES = ("load_average", "load_average_end")


def _environment(at: Located) -> dict[str, Any]:
    """The machine and versions: the fields the views read are checked as they read them; others kept as data."""
    found: dict[str, Any] = {}
    for key, value in at.entries():
        if key in ENVIRONMENT_TEXTS:
            found[key] = value.text() if value.optional() else None
        elif key == "cores":
            found[key] = value.integer(least=1) if value.optional() else None
        elif key in LOAD_AVERAGES:
            found[key] = value.numbers(least=0.0)
        elif key == "packages":
            found[key] = {name: version.text() if version.optional() else None for name, version in value.entries()}
        else:
            found[key] = value.free()
    return found


def _finding(at: Located) -> Finding:
    """A finding: a record, or the plain text an older file held."""
    if not isinstance(at.value, dict):
        return Finding(at.prose())
    return Finding(
        at.field("text").prose(),
        at.field("family", "").text(),
        at.field("shape", "").text(),
        at.field("weight", 0.0).number(least=0.0),
        at.field("headline", False).boolean(),
    )


def _findings(at: Located) -> list[Finding]:
    return [] if at.value is None else [_finding(finding) for finding in at.items("finding")]


RESULTS_FIELDS: Fields[Results, Families] = Fields(Results, (
    Field("created", plain(Located.text)),
    Field("seed", plain(Located.integer)),
    Field("preset", plain(Located.text)),
    Field("repeats", plain(lambda at: at.integer(least=1))),
    Field("budget_seconds", plain(lambda at: at.number(least=0.0))),
    Field("families", plain(lambda at: [family.identifier() for family in at.items("family")])),
    Field("environment", plain(_environment)),
    Field("interrupted", optional(plain(Located.prose)), missing=None),
    Field("asked", plain(_asked), write=lambda asked: asked.to_json(), missing={}),  # a run of its preset alone
    Field("findings", plain(_findings), write=lambda found: [finding.to_json() for finding in as_findings(found)],
          missing=None),
    Field("experiments", lambda at, families: [_experiment(found, families) for found in at.items("experiment")],
          write=EXPERIMENT_FIELDS.write_each),
))  # fmt: skip


def _series(at: Located, reading: _ExperimentReading) -> Series:
    values = SERIES_FIELDS.values(at, reading.kind)
    params = values.pop("params")
    series = Series(**values)
    _series_as_now(at, series, params, reading)
    reading.kind.check_series(at, series)
    for point, point_at in zip(series.points, at.field("points").items("point"), strict=True):
        _check_point(point_at, point, reading.kind, series)
    for point, point_at in zip(series.counted, at.field("counted", []).items("point"), strict=True):
        _check_point(point_at, point, reading.kind, series)
    if any(p.x <= (series.points[-1].x if series.points else 0.0) for p in series.counted):
        at.fail("a point counted past the timed points lies at or below the last of them")
    return series


def _check_point(at: Located, point: Point, kind: ExperimentKind, series: Series) -> None:
    missing = [name for name in kind.counts(series) if name not in point.counts]
    if missing:
        at.fail(f"a {kind.kind} point of {series.label!r} counts {', '.join(missing)}")
    kind.check_point(at, point, series)


def _experiment(at: Located, families: Families) -> Experiment:
    at.object()
    identifier = at.field("id").identifier()
    at = Located(at.value, f"experiment {identifier!r}")
    known = kinds(families)
    kind, measured_by = known[at.field("kind").choice(tuple(known))]
    params = _params(at.field("params"))
    if kind.experiment_params:
        params |= kind.experiment_params(at)
    experiment = EXPERIMENT_FIELDS.read(at, _ExperimentReading(kind, params))
    experiment.family_record = measured_by or families.get(experiment.family)
    _dropped_by_notes(experiment)
    return experiment


# What files of older versions hold otherwise, read as the current version holds it.


def _series_as_now(at: Located, series: Series, params: SeriesParams | None, reading: _ExperimentReading) -> None:
    """Times in seconds, which version 1 stored in the series' own unit; and the series' parameters where its file
    holds none (version 1, and version 2 before series held them), read back from its group and, as its kind says,
    its label: the only place that takes a label apart."""
    scale = UNIT_SECONDS.get(series.unit)
    if scale is not None:
        series.unit = SECONDS
        if scale != 1.0:
            for point in series.points:
                point.samples = [sample * scale for sample in point.samples]
    if params is None:
        if not reading.kind.group_param:  # a kind newer than the parameters: its files always hold them
            at.fail("missing field 'params'")
        params = reading.kind.derived_params(at, series, reading.params, {reading.kind.group_param: series.group})
    series.params = params


DROPPED_NOTE = "; it was measured no further."
"""How the note of a dropped contender ends: the only record of it in a file whose series hold no `dropped`
(version 1, and version 2 before series held it)."""


def _dropped_by_notes(experiment: Experiment) -> None:
    """A dropped contender of a file whose series hold no `dropped`: a note that ends as DROPPED_NOTE says it."""
    for series in experiment.series:
        if series.dropped is None:
            said = [
                note for note in experiment.notes if note.startswith(f"{series.label} ") and note.endswith(DROPPED_NOTE)
            ]
            series.dropped = said[0] if said else None


def _bench_entry(at: Located, peer: bool) -> dict[str, Any]:
    same = at.field("same", None).optional()
    if same and not peer:
        same.fail("only a peer agrees or not with quorvil")
    return {
        "label": at.field("label").text(),
        "same": same.boolean() if same else None,
        "note": at.field("note").prose(),
    }


def _bench_row(at: Located) -> dict[str, Any]:
    bound = at.field("bound_bytes", None).optional()
    return {
        "work": at.field("work").text(),
        "bound_bytes": bound.integer(least=1) if bound else None,
        "own": _bench_entry(at.field("own"), peer=False),
        "peers": [_bench_entry(peer, peer=True) for peer in at.field("peers").items("peer")],
    }


def _bench_analysis(at: Located) -> dict[str, Any]:
    """The rows of a bench: each names the series of its contenders (grouped by the row's work), says which peers
    gave quorvil's answer, and why a contender has no point."""
    return {"rows": [_bench_row(row) for row in at.field("rows").items("row")]}


BENCH = ExperimentKind("bench", "work", analysis=_bench_analysis)
"""The rows of `quorvil-lab bench`, whatever the family."""


def kinds(families: Families) -> dict[str, tuple[ExperimentKind, Family | None]]:
    """Every kind of experiment results.json may hold, each family's and the bench's, with the family that
    measures it (None for the bench's, which every family's bench shares)."""
    found: dict[str, tuple[ExperimentKind, Family | None]] = {BENCH.kind: (BENCH, None)}
    for family in families.values():
        found |= {kind.kind: (kind, family) for kind in family.model.kinds}
    return found


def experiment_kind(experiment: Experiment) -> ExperimentKind | None:
    """The model of the experiment's kind, from its family (the bench's for a bench); None where it has none."""
    if experiment.kind == BENCH.kind:
        return BENCH
    family = experiment.family_record
    return next((kind for kind in family.model.kinds if kind.kind == experiment.kind), None) if family else None


def results_from_json(data: Any, families: Families) -> Results:
    """Checks `data` against the results schema and builds the results, each experiment bound to its family of
    `families`; raises SchemaError otherwise (for a kind of experiment none of them measures, too)."""
    at, _ = document(data, SCHEMA, READABLE_VERSIONS, "quorvil-lab results file", "results")
    return RESULTS_FIELDS.read(at, families)


def load_results(path: Path, families: Families) -> Results:
    """Reads a results.json of `families`; raises OSError, UnicodeDecodeError, json.JSONDecodeError or
    SchemaError."""
    return results_from_json(read_json(path, "results file"), families)


def _version(distribution: str) -> str | None:
    try:
        return metadata.version(distribution)
    except metadata.PackageNotFoundError:
        return None


def _cpu_model() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text(encoding="utf-8").splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


PEER_DISTRIBUTIONS: Sequence[str] = ("numpy", "scipy", "networkx", "igraph", "ortools", "matplotlib", "rich")


def environment() -> dict[str, Any]:
    """The machine and the versions a run used; the load average says how busy the machine was."""
    return {
        "quorvil": _version("quorvil"),
        "python": platform.python_version(),
        "implementation": platform.python_implementation(),
        "platform": platform.platform(),
        "cpu": _cpu_model(),
        "cores": os.cpu_count(),
        "load_average": [round(load, 2) for load in os.getloadavg()],
        "packages": {name: _version(name) for name in PEER_DISTRIBUTIONS},
    }
