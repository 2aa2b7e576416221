"""The results of a lab run: series of measured points, saved to and loaded from results.json."""

from __future__ import annotations

import html
import json
import math
import os
import platform
import statistics
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from datetime import UTC, datetime
from importlib import metadata
from pathlib import Path
from typing import Any

from quorvil_lab.files import write_atomic

SCHEMA = "quorvil-lab-results"
SCHEMA_VERSION = 2
# Version 1 stored times in the series' own unit and no verdicts; it is read by converting to seconds.
READABLE_VERSIONS = (1, 2)
SECONDS = "s"
UNIT_SECONDS = {"s": 1.0, "ms": 1e-3, "µs": 1e-6, "ns": 1e-9}
MODEL_KEYS = ("1", "log", "x", "xlogx", "x2", "x3")
SHOWN_LINES = 4
"""Series or findings a plain-text repr lists before it counts the rest."""

Params = dict[str, float | int | str]


class SchemaError(ValueError):
    """A results file that this version of the lab cannot read."""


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
        from quorvil_lab.fitting import model_names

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

    @property
    def title(self) -> str:
        return f"{self.label}, {self.group}"

    def describe(self) -> str:
        """'FIRST, sorted: 8 points up to n = 32768, n² (slope 2.01 ± 0.03)'."""
        if not self.points:
            return f"{self.title}: no points"
        growth = self.verdict.describe(self.x_name) if self.verdict else "no verdict"
        cut = ", cut at the time budget" if self.cut else ""
        return f"{self.title}: {len(self.points)} points up to {self.x_name} = {self.points[-1].x:g}{cut}, {growth}"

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

    def __repr__(self) -> str:
        points = sum(len(s.points) for s in self.series)
        lines = [f"Experiment {self.id!r}: {self.title}: {len(self.series)} series, {points} points"]
        lines += [f"  {s.describe()}" for s in self.series[:SHOWN_LINES]]
        if len(self.series) > SHOWN_LINES:
            lines.append(f"  … and {len(self.series) - SHOWN_LINES} more series")
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        from quorvil_lab.report import experiment_notebook_html

        return experiment_notebook_html(self)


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
            f"Results of {', '.join(self.families)} (preset {self.preset}, seed {self.seed}, {self.repeats} repeats): "
            f"{len(self.experiments)} experiments, {len(series)} series, {points} points"
        ]
        if self.interrupted:
            lines.append(f"  {self.interrupted}")
        lines += [f"  • {finding}" for finding in self.findings[:SHOWN_LINES]]
        if len(self.findings) > SHOWN_LINES:
            lines.append(f"  … and {len(self.findings) - SHOWN_LINES} more findings")
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        from quorvil_lab.report import notebook_html

        return notebook_html(self)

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
        write_atomic(path, json.dumps(self.to_json(), indent=1, allow_nan=False) + "\n")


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


# The schema is checked field by field while loading, so a bad file fails with one clear line.
_NUMBER = (int, float)


def _get(data: Mapping[str, Any], key: str, kind: type | tuple[type, ...], where: str) -> Any:
    if key not in data:
        raise SchemaError(f"{where}: missing field '{key}'")
    value = data[key]
    if not isinstance(value, kind) or isinstance(value, bool):
        raise SchemaError(f"{where}: field '{key}' has the wrong type")
    return value


def _params(value: Any, where: str) -> Params:
    if not isinstance(value, dict) or not all(
        isinstance(k, str) and isinstance(v, (int, float, str)) for k, v in value.items()
    ):
        raise SchemaError(f"{where}: params must map names to numbers or strings")
    return dict(value)


def _numbers(value: Any, where: str) -> list[float]:
    if not isinstance(value, list) or not all(isinstance(v, _NUMBER) and math.isfinite(v) for v in value):
        raise SchemaError(f"{where}: expected a list of finite numbers")
    return [float(v) for v in value]


def _point(data: Any, where: str, scale: float) -> Point:
    if not isinstance(data, dict):
        raise SchemaError(f"{where}: a point must be an object")
    samples = _numbers(_get(data, "samples", list, where), where)
    if not samples:
        raise SchemaError(f"{where}: a point needs at least one sample")
    counts = _get(data, "counts", dict, where)
    return Point(
        x=float(_get(data, "x", _NUMBER, where)),
        samples=[sample * scale for sample in samples],
        params=_params(_get(data, "params", dict, where), where),
        counts=dict(zip(counts, _numbers(list(counts.values()), where))),
        cpu_samples=_numbers(data.get("cpu_samples", []), where),
        reference_samples=_numbers(data.get("reference_samples", []), where),
    )


def _verdict(data: Any, where: str) -> Verdict | None:
    if data is None:
        return None
    if not isinstance(data, dict):
        raise SchemaError(f"{where}: a verdict must be an object or null")
    models = _get(data, "models", list, where)
    if not models or not all(model in MODEL_KEYS for model in models):
        raise SchemaError(f"{where}: verdict models must be some of {', '.join(MODEL_KEYS)}")
    return Verdict(
        tuple(models),
        float(_get(data, "slope", _NUMBER, where)),
        float(_get(data, "slope_ci", _NUMBER, where)),
        float(data.get("intercept", 0.0)),
        _basis(data.get("basis", "time"), where),
    )


def _basis(value: Any, where: str) -> str:
    if value not in BASES:
        raise SchemaError(f"{where}: a verdict's basis must be one of {', '.join(BASES)}")
    return str(value)


def _series(data: Any, where: str) -> Series:
    if not isinstance(data, dict):
        raise SchemaError(f"{where}: a series must be an object")
    cut = data.get("cut")
    if cut is not None and not isinstance(cut, str):
        raise SchemaError(f"{where}: field 'cut' must be text or null")
    unit = _get(data, "unit", str, where)
    # Times are read in seconds whatever unit an older file stored them in.
    scale = UNIT_SECONDS.get(unit, 1.0)
    return Series(
        label=_get(data, "label", str, where),
        group=_get(data, "group", str, where),
        x_name=_get(data, "x_name", str, where),
        unit=SECONDS if unit in UNIT_SECONDS else unit,
        source=_get(data, "source", str, where),
        timer=_get(data, "timer", str, where),
        cut=cut,
        points=[_point(p, f"{where}, point {i}", scale) for i, p in enumerate(_get(data, "points", list, where))],
        verdict=_verdict(data.get("verdict"), where),
    )


def _experiment(data: Any, where: str) -> Experiment:
    if not isinstance(data, dict):
        raise SchemaError(f"{where}: an experiment must be an object")
    notes = _get(data, "notes", list, where)
    if not all(isinstance(note, str) for note in notes):
        raise SchemaError(f"{where}: notes must be text")
    where = f"experiment {data.get('id', where)!r}"
    return Experiment(
        id=_get(data, "id", str, where),
        family=_get(data, "family", str, where),
        kind=_get(data, "kind", str, where),
        title=_get(data, "title", str, where),
        params=_params(_get(data, "params", dict, where), where),
        notes=list(notes),
        series=[_series(s, f"{where}, series {i}") for i, s in enumerate(_get(data, "series", list, where))],
        analysis=dict(data.get("analysis") or {}),
    )


def results_from_json(data: Any) -> Results:
    """Checks `data` against the results schema and builds the results; raises SchemaError otherwise."""
    if not isinstance(data, dict) or data.get("schema") != SCHEMA:
        raise SchemaError("not a quorvil-lab results file")
    version = data.get("schema_version")
    if version not in READABLE_VERSIONS:
        raise SchemaError(f"unknown schema version {version!r} (this lab reads version {SCHEMA_VERSION} and older)")
    where = "results"
    families = _get(data, "families", list, where)
    if not all(isinstance(name, str) for name in families):
        raise SchemaError("results: families must be names")
    return Results(
        seed=_get(data, "seed", int, where),
        preset=_get(data, "preset", str, where),
        repeats=_get(data, "repeats", int, where),
        budget_seconds=float(_get(data, "budget_seconds", _NUMBER, where)),
        families=list(families),
        environment=dict(_get(data, "environment", dict, where)),
        created=_get(data, "created", str, where),
        findings=[str(finding) for finding in data.get("findings") or []],
        interrupted=data.get("interrupted") if isinstance(data.get("interrupted"), str) else None,
        experiments=[_experiment(e, f"experiment {i}") for i, e in enumerate(_get(data, "experiments", list, where))],
    )


def load_results(path: Path) -> Results:
    """Reads a results.json; raises OSError, json.JSONDecodeError or SchemaError."""
    return results_from_json(json.loads(path.read_text(encoding="utf-8")))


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
