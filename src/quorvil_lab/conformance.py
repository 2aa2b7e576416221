"""The check every family must pass, the lab's own and any other package's: each of its parts run on a tiny preset,
from its inputs to its page, its results.json, its bench rows and its trace."""

from __future__ import annotations

import inspect
import json
import tempfile
from collections.abc import Callable
from pathlib import Path
from typing import Any

from quorvil_lab.errors import LabError
from quorvil_lab.family import Family
from quorvil_lab.measure import Silent
from quorvil_lab.presets import PRESET_WORDS, Preset, presets_of
from quorvil_lab.results import Experiment, Results, load_results

OPTIONAL_PARTS = ("bench", "trace", "scene")
SIZES_KEPT = 3
"""Sizes of each of the quick preset's sequences that the check measures."""


class FamilyCheckError(LabError):
    """A family that does not do what the lab needs of it: the message names the family and what it lacks."""


def tiny_preset(family: Family) -> Preset:
    """The quick preset cut to its first few sizes and one repeat, whatever fields the family declares."""
    quick = presets_of({family.name: family})["quick"]
    sizes = {
        key: value[:SIZES_KEPT] if isinstance(value, tuple) else value
        for key, value in quick.sizes[family.name].items()
    }
    return Preset("tiny", "a check of the family", 1, 0.02, {family.name: sizes})


def check_family(family: Family, measured: Callable[..., list[Experiment]]) -> None:
    """Runs every part of `family` and raises FamilyCheckError at the first thing it lacks. `measured` is its run
    as the lab runs it (bound to the family and analysed)."""
    _check_parts(family)
    tiny = tiny_preset(family)
    first, again, other = (measured(tiny, seed, progress=Silent()) for seed in (5, 5, 6))
    _check_inputs(family, first, again, other)
    _check_views(family, first)
    _check_bench(family)
    _check_trace(family)


def _fail(family: Family, what: str) -> FamilyCheckError:
    return FamilyCheckError(f"the {family.name} family {what}")


def _check_parts(family: Family) -> None:
    from quorvil_lab.analysis import FamilyAnalysis
    from quorvil_lab.bench import Bench
    from quorvil_lab.kinds import FamilyModel
    from quorvil_lab.measure import FamilyMeasure
    from quorvil_lab.scenes import FamilyScene
    from quorvil_lab.trace import FamilyTrace
    from quorvil_lab.views import FamilyViews

    types = {"model": FamilyModel, "measure": FamilyMeasure, "analysis": FamilyAnalysis, "views": FamilyViews,
             "bench": Bench, "trace": FamilyTrace, "scene": FamilyScene}  # fmt: skip
    for name, kind in types.items():
        try:
            part = getattr(family, name)
        except Exception as error:  # the family's own code, which may fail in any way as it loads
            raise _fail(family, f"has a part the lab cannot read: {error}") from None
        if not (isinstance(part, kind) or (part is None and name in OPTIONAL_PARTS)):
            raise _fail(family, f"declares its {name} part as {type(part).__name__}, not a {kind.__name__}")
    kinds = {
        "model": {entry.kind for entry in family.model.kinds},
        "analysis": {entry.kind for entry in family.analysis.kinds},
        "views": {entry.kind for entry in family.views.kinds},
    }
    if not kinds["model"] or not kinds["model"] == kinds["analysis"] == kinds["views"]:
        raise _fail(family, f"declares different kinds of experiment in its parts: {kinds}")
    missing = set(PRESET_WORDS) - set(family.model.presets)
    if missing:
        raise _fail(family, f"declares no sizes for the presets {', '.join(sorted(missing))}")
    _check_keywords(family)


def _check_keywords(family: Family) -> None:
    """Its measure run takes every keyword its model declares for filters and sizes: a run that is asked for them
    would otherwise fail only once it measures."""
    axis = family.model.size_axis
    declared = [entry.keyword for entry in family.model.filters] + list(axis.keywords if axis else ())
    taken = inspect.signature(family.measure.run).parameters
    if not any(parameter.kind is parameter.VAR_KEYWORD for parameter in taken.values()):
        missing = [keyword for keyword in declared if keyword not in taken]
        if missing:
            raise _fail(family, f"declares filters or sizes its measure run does not take: {', '.join(missing)}")


def _deterministic(experiments: list[Experiment], machine: tuple[str, ...]) -> dict[Any, Any]:
    """What follows from the inputs alone: per series and size, the point's parameters and counts."""
    return {
        (e.id, s.label, s.group, p.x): (p.params, {k: v for k, v in p.counts.items() if k not in machine})
        for e in experiments
        for s in e.series
        for p in s.counted_points
    }


def _check_inputs(family: Family, first: list[Experiment], again: list[Experiment], other: list[Experiment]) -> None:
    if not any(s.points for e in first for s in e.series):
        raise _fail(family, "measured nothing on the tiny preset")
    machine = family.measure.machine_counts
    one, two, three = (_deterministic(run, machine) for run in (first, again, other))
    common = one.keys() & two.keys()  # a series cut at the budget in one run may hold fewer points
    if not common or any(one[key] != two[key] for key in common):
        raise _fail(family, "drew other inputs, or counted otherwise, from the same seed")
    if not any(one[key] != three[key] for key in one.keys() & three.keys()):
        raise _fail(family, "drew the same inputs from another seed")
    if not (any(s.verdict for e in first for s in e.series) or any(e.analysis for e in first)):
        raise _fail(family, "gave no growth verdict and no analysis")


def _check_views(family: Family, experiments: list[Experiment]) -> None:
    from quorvil_lab.plots import figures
    from quorvil_lab.report import section_html, tables

    for experiment in experiments:
        drawn, shown = figures(experiment), tables(experiment)
        if not drawn or not shown or not all(table.rows for table in shown):
            raise _fail(family, f"shows no figure or an empty table for {experiment.id!r}")
        page = section_html(experiment, shown, [(name, name) for name, _ in drawn])
        if f"id='{experiment.id}'" not in page or not all(name in page for name, _ in drawn):
            raise _fail(family, f"gives no page section for {experiment.id!r}")
    results = Results(5, "tiny", 1, 0.02, [family.name], {}, experiments=experiments)
    with tempfile.TemporaryDirectory(prefix="quorvil-lab-check-") as folder:
        path = Path(folder) / "results.json"
        results.save(path)
        if load_results(path, {family.name: family}).to_json() != json.loads(path.read_text(encoding="utf-8")):
            raise _fail(family, "writes a results.json that does not read back as it was")


def _check_bench(family: Family) -> None:
    if family.bench is None:
        return
    from quorvil_lab.bench import experiment, plan

    small = plan(quick=True, seed=5)
    found = experiment(family.name, family.bench.section(small, family.bench.small), small)
    rows = found.analysis["rows"]
    measured = {(s.group, s.label) for s in found.series if s.points}
    if not rows or not all((row["work"], row["own"]["label"]) in measured for row in rows):
        raise _fail(family, "gives no bench rows with quorvil measured")


def _check_trace(family: Family) -> None:
    if family.scene is None or family.trace is None:
        return
    from quorvil_lab.animate import family_trace
    from quorvil_lab.plots import LabFigure
    from quorvil_lab.scenes import scene

    recorded = family_trace(family, n=min(family.scene.size[0], 8))
    recorded.family = family  # told by the parts checked, whichever family's engine made it
    state = family.trace.start(recorded)
    for kind, *fields in recorded.events:
        family.trace.handlers[kind](state, *fields)
    found = family.trace.answer(recorded, state)
    shared = recorded.totals.keys() & found.keys()
    if {name: found[name] for name in shared} != {name: recorded.totals[name] for name in shared}:
        raise _fail(family, "replays a trace to other counts than the engine's")
    shown = scene(recorded)
    if not shown["steps"] or shown["ending"]["facts"] != found or not shown["ending"]["text"]:
        raise _fail(family, "tells a trace without steps or without its ending")
    # A counter named as a fact of the ending is read beside it: at the last step the two say the same.
    told = {name: len(value) if isinstance(value, list) else value for name, value in found.items()}
    differ = [name for name, total in shown["totals"].items() if name in told and told[name] != total]
    if differ:
        raise _fail(family, f"ends its counters on other numbers than its ending tells: {', '.join(differ)}")
    axes = LabFigure().subplots()
    family.scene.draw(axes, state, recorded, True)
    if not axes.has_data():
        raise _fail(family, "draws nothing of a trace's last state")
