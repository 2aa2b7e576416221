"""The results of a lab run: series of measured points, saved to and loaded from results.json."""

from __future__ import annotations

import html
import os
import platform
import statistics
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from datetime import UTC, datetime
from importlib import metadata
from pathlib import Path
from typing import Any, cast

from quorvil_lab import display
from quorvil_lab.codec import At, document, read_json, write_json
from quorvil_lab.errors import SchemaError as SchemaError  # raised by load_results, long imported from here
from quorvil_lab.text import counted, number

SCHEMA = "quorvil-lab-results"
SCHEMA_VERSION = 2
# Version 1 stored times in the series' own unit and no verdicts; it is read by converting to seconds.
READABLE_VERSIONS = (1, 2)
SECONDS = "s"
UNIT_SECONDS = {"s": 1.0, "ms": 1e-3, "µs": 1e-6, "ns": 1e-9}
MODEL_KEYS = ("1", "log", "x", "xlogx", "x2", "x3")
"""The growth classes a verdict names: constant, log x, x, x log x, x², x³."""
SHOWN_LINES = 4
"""Series or findings a plain-text repr lists before it counts the rest."""

Params = dict[str, float | int | str]
SeriesParams = dict[str, str]
"""What tells a series from the others of its family (container, strategy, shape, table, hash, contender, ...),
set where it is measured; its label and group are made from them for display."""


def model_name(key: str, x_name: str = "n") -> str:
    """The growth class `key` written with the series' size variable, such as 'E log E' or 'n·W'."""
    x = f"({x_name})" if any(c in x_name for c in "·* ") else x_name
    return {"1": "constant", "log": f"log {x}", "x": x_name, "xlogx": f"{x_name} log {x}", "x2": f"{x}²",
            "x3": f"{x}³"}[key]  # fmt: skip


TOO_FEW = "too few points to judge"


def model_names(models: Sequence[str], x_name: str = "n", explained: bool = True) -> str:
    """'n log n', or 'n or n log n: this range cannot separate them' (without the explanation: 'n or n log n');
    none named: the series left more open than a verdict names."""
    names = [model_name(key, x_name) for key in models]
    if not names:
        return TOO_FEW
    if len(names) == 1:
        return names[0]
    joined = f"{', '.join(names[:-1])} or {names[-1]}"
    return f"{joined}: this range cannot separate them" if explained else joined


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


BASES = ("time", "comparisons", "steps")
"""What a verdict may be judged on: the time, or an operation count that every point of its series holds."""


@dataclass(frozen=True)
class Verdict:
    """The growth class of a series: one model key, or several when the measured range cannot tell them
    apart; with the slope of log time against log size and the half-width of its 95% interval."""

    models: tuple[str, ...]
    slope: float
    slope_ci: float
    intercept: float = 0.0
    """log time at size 1 of the power law the plots draw: time = e^intercept · size^slope."""
    basis: str = "time"
    """What the classes were judged on: "time", or the operation count they were drawn from ("comparisons",
    "steps"), which does not vary with how fast the machine ran."""

    def describe(self, x_name: str = "n") -> str:
        """'n log n (slope 1.07 ± 0.03)', or every class the range cannot separate."""
        return f"{model_names(self.models, x_name, explained=False)} (slope {self.slope:.2f} ± {self.slope_ci:.2f})"

    def __repr__(self) -> str:
        return f"Verdict: {self.describe()}"

    def _repr_html_(self) -> str:
        return f"<span>growth: {html.escape(self.describe())}</span>"

    def to_json(self) -> dict[str, Any]:
        return {
            "models": list(self.models),
            "slope": self.slope,
            "slope_ci": self.slope_ci,
            "intercept": self.intercept,
            "basis": self.basis,
        }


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

    @property
    def title(self) -> str:
        return f"{self.label}, {self.group}"

    def describe(self) -> str:
        """'FIRST, sorted: 8 points up to n = 32768, n² (slope 2.01 ± 0.03)'."""
        if not self.points:
            return f"{self.title}: no points"
        growth = self.verdict.describe(self.x_name) if self.verdict else "no verdict"
        cut = ", cut at the time budget" if self.cut else ""
        return (
            f"{self.title}: {counted(len(self.points), 'point')} up to {self.x_name} = {number(self.points[-1].x)}"
            f"{cut}, {growth}"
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

    def find(self, label: str, group: str) -> Series | None:
        return next((s for s in self.series if s.label == label and s.group == group), None)

    def stopped_short(self, series: Series) -> bool:
        """Whether `series` was cut before the largest size this experiment measured on its axis: one cut at
        that size went as far as every other, and stopped nothing."""
        largest = max((p.x for s in self.series if s.x_name == series.x_name for p in s.points), default=0.0)
        return bool(series.cut and series.points) and max(p.x for p in series.points) < largest

    def __repr__(self) -> str:
        points = sum(len(s.points) for s in self.series)
        lines = [f"Experiment {self.id!r}: {self.title}: {number(len(self.series))} series, {counted(points, 'point')}"]
        lines += [f"  {s.describe()}" for s in self.series[:SHOWN_LINES]]
        if len(self.series) > SHOWN_LINES:
            lines.append(f"  … and {len(self.series) - SHOWN_LINES} more series")
        return "\n".join(lines)

    def _repr_html_(self) -> str | None:
        return display.html(self)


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
    findings: list[str] = field(default_factory=list)
    interrupted: str | None = None
    """Why the run stopped early (its series are cut where it stopped), or None for a complete run."""

    def __repr__(self) -> str:
        series = [s for e in self.experiments for s in e.series]
        points = sum(len(s.points) for s in series)
        lines = [
            f"Results of {', '.join(self.families)} (preset {self.preset}, seed {self.seed}, "
            f"{counted(self.repeats, 'repeat')}): "
            f"{counted(len(self.experiments), 'experiment')}, {number(len(series))} series, {counted(points, 'point')}"
        ]
        if self.interrupted:
            lines.append(f"  {self.interrupted}")
        lines += [f"  • {finding}" for finding in self.findings[:SHOWN_LINES]]
        if len(self.findings) > SHOWN_LINES:
            lines.append(f"  … and {len(self.findings) - SHOWN_LINES} more findings")
        return "\n".join(lines)

    def _repr_html_(self) -> str | None:
        return display.html(self)

    def to_json(self) -> dict[str, Any]:
        return {
            "schema": SCHEMA,
            "schema_version": SCHEMA_VERSION,
            "created": self.created,
            "seed": self.seed,
            "preset": self.preset,
            "repeats": self.repeats,
            "budget_seconds": self.budget_seconds,
            "families": self.families,
            "environment": self.environment,
            "interrupted": self.interrupted,
            "findings": self.findings,
            "experiments": [_experiment_json(experiment) for experiment in self.experiments],
        }

    def save(self, path: Path) -> None:
        """Writes results.json, replacing any file there whole or not at all (FolderError if it cannot)."""
        write_json(path, self.to_json())


def _experiment_json(experiment: Experiment) -> dict[str, Any]:
    return {
        "id": experiment.id,
        "family": experiment.family,
        "kind": experiment.kind,
        "title": experiment.title,
        "params": experiment.params,
        "notes": experiment.notes,
        "analysis": experiment.analysis,
        "series": [
            {
                "label": series.label,
                "group": series.group,
                "params": series.params,
                "x_name": series.x_name,
                "unit": series.unit,
                "source": series.source,
                "timer": series.timer,
                "cut": series.cut,
                "verdict": series.verdict.to_json() if series.verdict else None,
                "points": [
                    {
                        "x": p.x,
                        "params": p.params,
                        "samples": p.samples,
                        "cpu_samples": p.cpu_samples,
                        "reference_samples": p.reference_samples,
                        "counts": p.counts,
                    }
                    for p in series.points
                ],
            }
            for series in experiment.series
        ],
    }


# The schema is checked in one walk over the parsed file, field by field as it is read (see codec).
LARGEST_X = 1e15
"""Sizes are counts of things a machine holds or steps it takes; beyond this a log axis or a power law overflows."""
LARGEST_SLOPE = 10.0
LARGEST_INTERCEPT = 100.0


def _param(at: At) -> float | int | str:
    if isinstance(at.value, str):
        return at.text()
    number = at.number()
    return at.value if isinstance(at.value, int) else number


def _params(at: At) -> Params:
    return {name: _param(value) for name, value in at.entries()}


def _point(at: At, scale: float, kind: str, series: Series) -> Point:
    samples = at.field("samples").numbers(least=0.0)
    if not samples:
        at.fail("a point needs at least one sample")
    x = at.field("x").number(above=0.0, most=LARGEST_X)
    point = Point(
        x=x,
        samples=[sample * scale for sample in samples],
        params=_params(at.field("params")),
        counts=at.field("counts").number_map(least=0.0),
        cpu_samples=at.field("cpu_samples", []).numbers(least=0.0),
        reference_samples=at.field("reference_samples", []).numbers(least=0.0),
    )
    _check_point_for_kind(at, point, kind, series)
    return point


def _verdict(at: At) -> Verdict:
    models = tuple(model.choice(MODEL_KEYS) for model in at.field("models").items("model"))
    if len(set(models)) < len(models):
        at.fail("a verdict names distinct models, or none where too few points judge")
    return Verdict(
        models,
        at.field("slope").number(-LARGEST_SLOPE, LARGEST_SLOPE),
        at.field("slope_ci").number(least=0.0),
        at.field("intercept", 0.0).number(-LARGEST_INTERCEPT, LARGEST_INTERCEPT),
        at.field("basis", "time").choice(BASES),
    )


def _series_params(at: At) -> SeriesParams:
    return {At(name, value.path).identifier(): value.text() for name, value in at.entries()}


def _series(at: At, kind: str, experiment: Params) -> Series:
    cut = at.field("cut", None).optional()
    verdict = at.field("verdict", None).optional()
    params = at.field("params", None).optional()
    unit = at.field("unit").text()
    # Times are read in seconds whatever unit an older file stored them in.
    scale = UNIT_SECONDS.get(unit, 1.0)
    series = Series(
        label=at.field("label").text(),
        group=at.field("group").text(),
        x_name=at.field("x_name").text(),
        unit=SECONDS if unit in UNIT_SECONDS else unit,
        source=at.field("source").text(),
        timer=at.field("timer").text(),
        cut=cut.prose() if cut else None,
        verdict=_verdict(verdict) if verdict else None,
    )
    series.params = _series_params(params) if params else _derived_params(at, series, kind, experiment)
    _check_series_for_kind(at, series, kind)
    series.points = [_point(p, scale, kind, series) for p in at.field("points").items("point")]
    return series


GROUP_PARAMS = {"sorting": "shape", "hashing": "search", "graph": "graph", "knapsack-time": "class",
                "knapsack-quality": "class", "bench": "work"}  # fmt: skip
"""What each kind's groups are: the parameter an older file kept in the group alone."""


def _derived_params(at: At, series: Series, kind: str, experiment: Params) -> SeriesParams:
    """The parameters of a series saved before series kept them, read back from its label and group as the
    lab wrote them then: the only place that takes a label apart."""
    if kind not in GROUP_PARAMS:  # a kind newer than the parameters: its files always hold them
        at.fail("missing field 'params'")
    grouped = {GROUP_PARAMS[kind]: series.group}
    if kind == "hashing":
        if series.label.count(" · ") != 1:
            at.fail("a hashing series is labelled 'table · hash'")
        table, _, hash_name = series.label.partition(" · ")
        return {"table": table, "hash": hash_name} | grouped
    if kind == "sorting":
        container = {"container": str(experiment["container"])} if "container" in experiment else {}
        return container | grouped | {"strategy" if series.source == "quorvil" else "contender": series.label}
    if kind == "knapsack-quality":
        return grouped
    return grouped | {"contender": series.label}


# What each kind of experiment needs of its data, beyond the schema, for its plots, tables and analysis.
HASH_SEARCHES = ("successful", "unsuccessful")
HASHING_PARAMS = ("table", "hash", "search")
STEP_COUNTERS = ("Kruskal", "Prim")
"""The contenders of a graph experiment that count their steps."""


def _check_series_for_kind(at: At, series: Series, kind: str) -> None:
    if kind == "hashing":
        if any(name not in series.params for name in HASHING_PARAMS):
            at.fail(f"a hashing series has the parameters {', '.join(HASHING_PARAMS)}")
        if series.params["search"] not in HASH_SEARCHES:
            at.fail(f"a hashing series' search is one of {', '.join(HASH_SEARCHES)}")


def _needed_counts(kind: str, series: Series) -> tuple[str, ...]:
    if kind == "hashing":
        return ("probes",)
    if kind == "graph" and series.params.get("contender") in STEP_COUNTERS:
        return ("steps",)
    if kind == "knapsack-quality":
        return ("greedy", "improved", "optimum")
    return ()


def _check_point_for_kind(at: At, point: Point, kind: str, series: Series) -> None:
    missing = [name for name in _needed_counts(kind, series) if name not in point.counts]
    if missing:
        at.fail(f"a {kind} point of {series.label!r} counts {', '.join(missing)}")
    if kind == "hashing" and not point.x < 1:
        at.fail("a load factor is below 1")
    if kind == "graph" and series.params.get("contender") == "Kruskal" and point.x < 2:
        at.fail("Kruskal's count is judged against E·log₂E, so E is 2 or more")
    if kind == "knapsack-quality" and point.counts["optimum"] <= 0:
        at.fail("an optimum is above 0")


def _cost(at: At) -> dict[str, Any]:
    cost: dict[str, Any] = {"a": at.field("a").number(), "b": at.field("b").number()}
    b_ci = at.field("b_ci", None).optional()
    dropped = at.field("dropped", None).optional()
    return (
        cost | ({"b_ci": b_ci.number()} if b_ci else {}) | ({"dropped": dropped.choice(("a", "b"))} if dropped else {})
    )


def _hashing_table(at: At) -> dict[str, Any]:
    entry: dict[str, Any] = {"worst_ratio": at.field("worst_ratio").number()}
    for search in HASH_SEARCHES:
        found = at.field(search, None).optional()
        if found:
            entry[search] = {key: found.field(key).number() for key in ("measured", "textbook")}
    cost = at.field("cost", None).optional()
    return entry | ({"cost": _cost(cost)} if cost else {})


def _hashing_analysis(at: At) -> dict[str, Any]:
    return {
        "reference_load": at.field("reference_load").number(),
        "tables": {label: _hashing_table(entry) for label, entry in at.field("tables").entries()},
    }


def _steps(at: At) -> dict[str, Any]:
    if "exactly_2E" in at.object():
        return {"exactly_2E": at.field("exactly_2E").boolean()}
    ratio = at.field("floor_ratio")
    low_high = ratio.numbers()
    if len(low_high) != 2:
        ratio.fail("must be the lowest and the highest ratio")
    return {"c": at.field("c").number(), "floor_ratio": low_high}


def _graph_analysis(at: At) -> dict[str, Any]:
    c = at.field("kruskal_c", None).optional()
    return {
        "steps": {title: _steps(entry) for title, entry in at.field("steps").entries()},
        "kruskal_c": c.number() if c else None,
    }


def _fit(at: At, key: str) -> dict[str, Any]:
    model = at.field("model").choice(MODEL_KEYS)
    coefficients = at.field("coefficients")
    found = {name: value.number() for name, value in coefficients.entries()}
    drawn = "x" if key == "exact" else model  # the exact solver's line is c·n·W whatever model fitted best
    if drawn not in found:
        coefficients.fail(f"missing the coefficient of model '{drawn}'")
    fit = {"model": model, "slope": at.field("slope").number(), "slope_ci": at.field("slope_ci").number(least=0.0),
           "coefficients": found}  # fmt: skip
    return ({"per_cell_seconds": at.field("per_cell_seconds").number()} if key == "exact" else {}) | fit


def _knapsack_time_analysis(at: At) -> dict[str, Any]:
    return {key: _fit(fit, key) for key in ("exact", "greedy") if (fit := at.field(key, None).optional())}


def _quality_class(at: At) -> dict[str, Any]:
    numbers = {key: at.field(key).number() for key in ("median", "worst", "improved_worst")}
    return {"instances": at.field("instances").integer(least=1)} | numbers


def _quality_analysis(at: At) -> dict[str, Any]:
    return {"classes": {group: _quality_class(entry) for group, entry in at.field("classes").entries()}}


def _bench_entry(at: At, peer: bool) -> dict[str, Any]:
    same = at.field("same", None).optional()
    if same and not peer:
        same.fail("only a peer agrees or not with quorvil")
    return {
        "label": at.field("label").text(),
        "same": same.boolean() if same else None,
        "note": at.field("note").prose(),
    }


def _bench_row(at: At) -> dict[str, Any]:
    bound = at.field("bound_bytes", None).optional()
    return {
        "work": at.field("work").text(),
        "bound_bytes": bound.integer(least=1) if bound else None,
        "own": _bench_entry(at.field("own"), peer=False),
        "peers": [_bench_entry(peer, peer=True) for peer in at.field("peers").items("peer")],
    }


def _bench_analysis(at: At) -> dict[str, Any]:
    """The rows of a bench: each names the series of its contenders (grouped by the row's work), says which peers
    gave quorvil's answer, and why a contender has no point."""
    return {"rows": [_bench_row(row) for row in at.field("rows").items("row")]}


ANALYSIS_SCHEMAS: dict[str, Callable[[At], dict[str, Any]]] = {
    "hashing": _hashing_analysis,
    "graph": _graph_analysis,
    "knapsack-time": _knapsack_time_analysis,
    "knapsack-quality": _quality_analysis,
    "bench": _bench_analysis,
}
KINDS = ("sorting", *ANALYSIS_SCHEMAS)


def _analysis(at: At, kind: str) -> dict[str, Any]:
    """An experiment's stored analysis, read as its views read it; empty (drawn again when shown) if absent."""
    if not at.object():
        return {}
    schema = ANALYSIS_SCHEMAS.get(kind)
    return schema(at) if schema else cast(dict[str, Any], at.free())


def _experiment(at: At) -> Experiment:
    at.object()
    identifier = at.field("id").identifier()
    at = At(at.value, f"experiment {identifier!r}")
    kind = at.field("kind").choice(KINDS)
    params = _params(at.field("params"))
    if kind == "hashing":
        params["slots"] = at.field("params").field("slots").integer(least=1)
    return Experiment(
        id=identifier,
        family=at.field("family").identifier(),
        kind=kind,
        title=at.field("title").prose(),
        params=params,
        notes=[note.prose() for note in at.field("notes").items("note")],
        series=[_series(s, kind, params) for s in at.field("series").items("series")],
        analysis=_analysis(at.field("analysis", {}), kind),
    )


ENVIRONMENT_TEXTS = ("quorvil", "python", "implementation", "platform", "cpu")
LOAD_AVERAGES = ("load_average", "load_average_end")


def _environment(at: At) -> dict[str, Any]:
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


def results_from_json(data: Any) -> Results:
    """Checks `data` against the results schema and builds the results; raises SchemaError otherwise."""
    at, _ = document(data, SCHEMA, READABLE_VERSIONS, "quorvil-lab results file", "results")
    interrupted = at.field("interrupted", None).optional()
    findings = at.field("findings", None).optional()
    return Results(
        seed=at.field("seed").integer(),
        preset=at.field("preset").text(),
        repeats=at.field("repeats").integer(least=1),
        budget_seconds=at.field("budget_seconds").number(least=0.0),
        families=[family.identifier() for family in at.field("families").items("family")],
        environment=_environment(at.field("environment")),
        created=at.field("created").text(),
        findings=[finding.prose() for finding in findings.items("finding")] if findings else [],
        interrupted=interrupted.prose() if interrupted else None,
        experiments=[_experiment(e) for e in at.field("experiments").items("experiment")],
    )


def load_results(path: Path) -> Results:
    """Reads a results.json; raises OSError, UnicodeDecodeError, json.JSONDecodeError or SchemaError."""
    return results_from_json(read_json(path, "results file"))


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
