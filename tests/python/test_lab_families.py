"""Every registered family through the lab's one public check, and the check itself: a family that lacks something
is named with what it lacks. Presets keep each family's fields apart."""

import dataclasses
import sys
import textwrap

import pytest

for extra in ("numpy", "matplotlib"):
    pytest.importorskip(extra)

from quorvil_lab import measure  # noqa: E402
from quorvil_lab.conformance import FamilyCheckError  # noqa: E402
from quorvil_lab.errors import InputError  # noqa: E402
from quorvil_lab.family import Family  # noqa: E402
from quorvil_lab.presets import Preset  # noqa: E402
from quorvil_lab.runner import FAMILIES, PRESETS, check_family  # noqa: E402


@pytest.mark.parametrize("family", list(FAMILIES))
def test_every_registered_family_passes_the_check_and_its_answers_are_compared(family, monkeypatch):
    compared = []
    check = measure.check_answers
    monkeypatch.setattr(
        measure, "check_answers", lambda answers, *rest: compared.append(dict(answers)) or check(answers, *rest)
    )
    check_family(family)
    shown = [[answer for answer in answers.values() if answer is not None] for answers in compared]
    if not any(len(answers) >= 2 for answers in shown):
        pytest.skip("one contender alone shows an answer here: the peers that would check it are not installed")


# A family of the sorting family's parts but one, under the sorting family's name (its measure reads its sizes by
# that name), in a package of its own.
BROKEN = {
    "no analysis": ({"analysis": None}, "has a part the lab cannot read: the sorting family has no analysis part"),
    "a kind it does not show": (
        {"views": "VIEWS = dataclasses.replace(parts.VIEWS, kinds=())"},
        "declares different kinds of experiment in its parts",
    ),
    "inputs that ignore the seed": (
        {"measure": "MEASURE = dataclasses.replace(parts.MEASURE, run=lambda p, seed, *a, **k: parts.MEASURE.run(p, 1, *a, **k))"},
        "drew the same inputs from another seed",
    ),
    "a filter its run does not take": (
        {"model": "from quorvil_lab.kinds import Filter\n"
                  "MODEL = dataclasses.replace(parts.MODEL, filters=(Filter('colours', '--colour', 'colour', ('red',)),))"},
        "declares filters or sizes its measure run does not take: colours",
    ),
    "a counter its ending contradicts": (
        {"scene": "SCENE = dataclasses.replace(parts.SCENE, kinds=lambda recorded: {**parts.KINDS, 'place': dataclasses.replace(parts.KINDS['place'], counts=())})"},
        "ends its counters on other numbers than its ending tells: swaps",
    ),
    "a part of another type": (
        {"bench": "from quorvil_lab.families.sorting.measure import MEASURE as BENCH"},
        "declares its bench part as FamilyMeasure",
    ),
}  # fmt: skip


@pytest.fixture
def broken(tmp_path, monkeypatch, request):
    changes, _ = BROKEN[request.param]
    package = tmp_path / "broken_family"
    package.mkdir()
    (package / "__init__.py").write_text("")
    for part in ("model", "measure", "bench", "trace", "analysis", "views", "scene"):
        declared = changes.get(part, f"{part.upper()} = parts.{part.upper()}")
        if declared is not None:
            source = f"import dataclasses\nfrom quorvil_lab.families.sorting import {part} as parts\n{declared}\n"
            (package / f"{part}.py").write_text(textwrap.dedent(source))
    monkeypatch.syspath_prepend(str(tmp_path))
    yield Family("sorting", "broken_family")
    for name in [name for name in sys.modules if name.startswith("broken_family")]:
        del sys.modules[name]


@pytest.mark.parametrize("broken", list(BROKEN), indirect=True)
def test_the_check_names_what_a_family_lacks(broken, request):
    _, lacks = BROKEN[request.node.callspec.params["broken"]]
    with pytest.raises(FamilyCheckError, match=f"^the sorting family {lacks}"):
        check_family(broken)


def test_presets_keep_each_familys_fields_apart():
    quick = PRESETS["quick"]
    assert set(quick.sizes) == set(FAMILIES) and quick.of("sorting").sort_sizes == quick.sizes["sorting"]["sort_sizes"]
    twins = Preset("twins", "two families, one field name", 1, 1.0, {"a": {"sizes": (1, 2)}, "b": {"sizes": (3,)}})
    assert (twins.of("a").sizes, twins.of("b").sizes) == ((1, 2), (3,))
    with pytest.raises(InputError, match="the preset 'twins' gives no sizes for the family 'c'"):
        twins.of("c")
    assert dataclasses.replace(quick, name="other").sizes == quick.sizes
