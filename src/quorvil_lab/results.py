"""The results of a lab run: series of measured points, saved to and loaded from results.json."""

from __future__ import annotations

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

SCHEMA = "quorvil-lab-results"
SCHEMA_VERSION = 1

Params = dict[str, float | int | str]


class SchemaError(ValueError):
    """A results file that this version of the lab cannot read."""


@dataclass
class Point:
    """One measured point: every raw sample (in the series' unit) and counts that do not vary by repeat."""

    x: float
    samples: list[float]
    params: Params = field(default_factory=dict)
    counts: dict[str, float] = field(default_factory=dict)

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

    @property
    def title(self) -> str:
        return f"{self.label}, {self.group}"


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

    def find(self, label: str, group: str) -> Series | None:
        return next((s for s in self.series if s.label == label and s.group == group), None)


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
            "experiments": [_experiment_json(experiment) for experiment in self.experiments],
        }

    def save(self, path: Path) -> None:
        path.write_text(json.dumps(self.to_json(), indent=1, allow_nan=False) + "\n", encoding="utf-8")


def _experiment_json(experiment: Experiment) -> dict[str, Any]:
    return {
        "id": experiment.id,
        "family": experiment.family,
        "kind": experiment.kind,
        "title": experiment.title,
        "params": experiment.params,
        "notes": experiment.notes,
        "series": [
            {
                "label": series.label,
                "group": series.group,
                "x_name": series.x_name,
                "unit": series.unit,
                "source": series.source,
                "timer": series.timer,
                "cut": series.cut,
                "points": [
                    {"x": p.x, "params": p.params, "samples": p.samples, "counts": p.counts} for p in series.points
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


def _point(data: Any, where: str) -> Point:
    if not isinstance(data, dict):
        raise SchemaError(f"{where}: a point must be an object")
    samples = _numbers(_get(data, "samples", list, where), where)
    if not samples:
        raise SchemaError(f"{where}: a point needs at least one sample")
    counts = _get(data, "counts", dict, where)
    return Point(
        x=float(_get(data, "x", _NUMBER, where)),
        samples=samples,
        params=_params(_get(data, "params", dict, where), where),
        counts=dict(zip(counts, _numbers(list(counts.values()), where))),
    )


def _series(data: Any, where: str) -> Series:
    if not isinstance(data, dict):
        raise SchemaError(f"{where}: a series must be an object")
    cut = data.get("cut")
    if cut is not None and not isinstance(cut, str):
        raise SchemaError(f"{where}: field 'cut' must be text or null")
    return Series(
        label=_get(data, "label", str, where),
        group=_get(data, "group", str, where),
        x_name=_get(data, "x_name", str, where),
        unit=_get(data, "unit", str, where),
        source=_get(data, "source", str, where),
        timer=_get(data, "timer", str, where),
        cut=cut,
        points=[_point(p, f"{where}, point {i}") for i, p in enumerate(_get(data, "points", list, where))],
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
    )


def results_from_json(data: Any) -> Results:
    """Checks `data` against the results schema and builds the results; raises SchemaError otherwise."""
    if not isinstance(data, dict) or data.get("schema") != SCHEMA:
        raise SchemaError("not a quorvil-lab results file")
    version = data.get("schema_version")
    if version != SCHEMA_VERSION:
        raise SchemaError(f"unknown schema version {version!r} (this lab reads version {SCHEMA_VERSION})")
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
