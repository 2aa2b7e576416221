"""Every registered family through the lab's protocol, on a tiny preset: its parts, inputs drawn from the seed
alone, answers compared, a fit, a page section, results.json read back and a trace told and drawn. A new
family's folder passes here or says what it lacks."""

import dataclasses
import json

import pytest

for extra in ("numpy", "matplotlib"):
    pytest.importorskip(extra)

from quorvil_lab import animate, measure  # noqa: E402
from quorvil_lab.analysis import FamilyAnalysis  # noqa: E402
from quorvil_lab.experiments import analysed  # noqa: E402
from quorvil_lab.families import NAMES, declared  # noqa: E402
from quorvil_lab.kinds import FamilyModel  # noqa: E402
from quorvil_lab.measure import FamilyMeasure, Silent  # noqa: E402
from quorvil_lab.plots import LabFigure, figures  # noqa: E402
from quorvil_lab.presets import PRESETS, Preset  # noqa: E402
from quorvil_lab.report import section_html, tables  # noqa: E402
from quorvil_lab.results import Results, load_results  # noqa: E402
from quorvil_lab.scenes import FamilyScene, scene  # noqa: E402
from quorvil_lab.trace import FamilyTrace  # noqa: E402
from quorvil_lab.views import FamilyViews  # noqa: E402


def tiny(count: int = 3) -> Preset:
    """The quick preset cut to its first few sizes and one repeat, whatever fields the families declare."""
    quick = PRESETS["quick"]
    sizes = {name: value[:count] if isinstance(value, tuple) else value for name, value in quick.sizes.items()}
    return Preset("tiny", "for tests", 1, 0.02, sizes)


TINY = tiny()
PROTOCOL = {"model": FamilyModel, "measure": FamilyMeasure, "trace": FamilyTrace, "analysis": FamilyAnalysis,
            "views": FamilyViews, "scene": FamilyScene}  # fmt: skip
"""Every part a family declares: the animate command offers every registered family, so each has a trace and a
scene too."""


@pytest.mark.parametrize("family", NAMES)
def test_a_family_declares_every_part_and_the_same_kinds_in_each(family):
    found = {name: declared(name, kind, (family,))[family] for name, kind in PROTOCOL.items()}
    kinds = {name: {entry.kind for entry in found[name].kinds} for name in ("model", "analysis", "views")}
    assert kinds["model"] and kinds["model"] == kinds["analysis"] == kinds["views"]
    assert set(found["model"].presets) == set(PRESETS), "sizes for every preset"


def measured(family, seed):
    """The family's experiments on the tiny preset, analysed."""
    return analysed(declared("measure", FamilyMeasure, (family,))[family].run(TINY, seed, progress=Silent()))


def deterministic(experiments, machine_counts):
    """What follows from the inputs alone: per series and size, the point's parameters and counts."""
    return {
        (e.id, s.label, s.group, p.x): (p.params, {k: v for k, v in p.counts.items() if k not in machine_counts})
        for e in experiments
        for s in e.series
        for p in s.points
    }


@pytest.fixture(scope="module", params=NAMES)
def runs(request):
    """A family measured twice with one seed and once with another, each answer comparison recorded."""
    family = request.param
    compared = []
    check = measure.check_answers
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(
            measure, "check_answers", lambda answers, *rest: compared.append(dict(answers)) or check(answers, *rest)
        )
        first, again, other = (measured(family, seed) for seed in (5, 5, 6))
    return family, first, again, other, compared


def test_inputs_follow_from_the_seed_alone(runs):
    family, first, again, other, _ = runs
    machine = declared("measure", FamilyMeasure, (family,))[family].machine_counts
    one, two, three = (deterministic(run, machine) for run in (first, again, other))
    common = one.keys() & two.keys()  # a series cut at the budget in one run may hold fewer points
    assert common and all(one[key] == two[key] for key in common)
    assert any(one[key] != three[key] for key in one.keys() & three.keys()), "another seed draws other inputs"


def test_answers_are_compared_and_agree(runs):
    _, first, _, _, compared = runs
    shown = [[answer for answer in answers.values() if answer is not None] for answers in compared]
    if not any(len(answers) >= 2 for answers in shown):
        peers = [s.label for e in first for s in e.series if s.source == "peer" and s.points]
        assert not peers, f"{', '.join(peers)} measured, yet no two contenders' answers were compared"
        pytest.skip("one contender alone shows an answer here: the peers that would check it are not installed")
    assert all(answers.count(answers[0]) == len(answers) for answers in shown if answers)


def test_a_fit_a_page_section_and_results_json(runs, tmp_path):
    family, first, *_ = runs
    fitted = any(s.verdict for e in first for s in e.series) or any(e.analysis for e in first)
    assert fitted, "a growth verdict on some series, or what the family's analysis fitted (a cost line)"
    for experiment in first:
        drawn, shown = figures(experiment), tables(experiment)
        assert drawn and shown and all(table.rows for table in shown)
        page = section_html(experiment, shown, [(name, name) for name, _ in drawn])
        assert f"id='{experiment.id}'" in page and all(name in page for name, _ in drawn)
    results = Results(5, TINY.name, 1, TINY.budget_seconds, [family], {}, experiments=first)
    results.save(tmp_path / "results.json")
    assert load_results(tmp_path / "results.json").to_json() == json.loads((tmp_path / "results.json").read_text())


@pytest.mark.parametrize("family", NAMES)
def test_a_trace_replayed_by_its_reducer_is_told_and_drawn(family):
    """A trace of a tiny input (checked against quorvil's engine as it is made) replayed by the family's one
    reducer: its answer agrees with the engine's own counts, ends the scene, and a GIF frame draws its state."""
    traced, told = declared("trace", FamilyTrace, (family,))[family], declared("scene", FamilyScene, (family,))[family]
    recorded = animate.family_trace(family, n=min(told.size[0], 8))
    state = traced.start(recorded)
    for kind, *fields in recorded.events:
        traced.handlers[kind](state, *fields)
    found = traced.answer(recorded, state)
    shared = recorded.totals.keys() & found.keys()
    assert {name: found[name] for name in shared} == {name: recorded.totals[name] for name in shared}
    shown = scene(recorded)
    assert shown["steps"] and all(0 <= step[0] < len(shown["kinds"]) for step in shown["steps"])
    assert shown["ending"]["facts"] == found and shown["ending"]["text"]
    assert 0 < shown["work"]["total"] <= sum(shown["totals"].values())
    axes = LabFigure().subplots()
    told.draw(axes, state, recorded, True)
    assert axes.has_data(), "the last frame shows the state"


def test_a_preset_takes_every_family_field_and_no_other():
    with pytest.raises(TypeError, match="missing"):
        Preset("bare", "no sizes", 1, 1.0)
    with pytest.raises(TypeError, match="unexpected"):
        Preset("extra", "a field no family declares", 1, 1.0, TINY.sizes, colour="blue")
    changed = dataclasses.replace(TINY, name="other", **{name: TINY.sizes[name] for name in list(TINY.sizes)[:1]})
    assert changed.sizes == TINY.sizes and repr(changed).startswith("Preset(name='other', description='for tests'")
