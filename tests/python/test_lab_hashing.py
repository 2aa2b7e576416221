"""The hashing family over n, beyond what the conformance test checks of every family: probes judged as a count,
and one statement per table, hash and search in the findings."""

import json
import re

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("matplotlib")

from quorvil_lab.experiments.hashing import GOLDEN, HASHES, MASK, SEARCHES, TABLES  # noqa: E402
from quorvil_lab.families.hashing.model import PROBES_ERROR  # noqa: E402
from quorvil_lab.fitting import verdict  # noqa: E402
from quorvil_lab.presets import Preset  # noqa: E402
from quorvil_lab.results import Point, SchemaError, Series  # noqa: E402
from quorvil_lab.runner import PRESETS, load_results, run  # noqa: E402

POOR = "low 8 bits"
# Tables of 32 to 2,048 slots: past 256 slots the poor hash's 256 values leave most of a table unused.
QUICK = PRESETS["quick"].sizes
PRESET = Preset(
    "over n", "for tests", 1, 0.05, QUICK | {"hashing": QUICK["hashing"] | {"hash_slots": 2048, "hash_loads": (0.5,)}}
)


def golden_hash(key: int) -> int:
    return (key & MASK) * GOLDEN & MASK


@pytest.fixture(scope="module")
def results():
    return run("hashing", PRESET, seed=3, hashes={"mine": golden_hash})


def growth(results):
    return next(e for e in results.experiments if e.kind == "hashing-growth")


def test_every_table_hash_and_search_is_stated_once_with_its_verdict(results):
    experiment = growth(results)
    assert {p.x for s in experiment.series for p in s.points} == {16, 32, 64, 128, 256, 512, 1024}
    stated = [f.text for f in results.findings if f.family == "hashing" and "probes per search" in f.text.lower()]
    for table in TABLES:
        for hash_name in [*HASHES, "mine"]:
            for search in SEARCHES:
                series = experiment.find(f"{table} · {hash_name}", search)
                words = series.verdict.growth(series.x_name)
                own = [line for line in stated if line.startswith(f"{series.title}: ")]
                alike = [line for line in stated if line.startswith(f"Probes per search: {words} from")]
                assert len(own) + len(alike) == 1, series.title
                line = (own or alike)[0]
                assert words in line
                assert re.search(r"from n = 16 to [\d,]+(, where the time budget stopped it)?,? at α = 0\.5", line)
                if hash_name != POOR:  # random keys: every other hash spreads them as a uniform one would
                    assert "1" in series.verdict.models
                elif len(series.points) >= 3:  # never above n, however the keys pile up
                    assert "1" not in series.verdict.models and set(series.verdict.models) <= {"log", "x"}
    assert any(line.startswith("Probes per search: constant from") for line in stated), "flat series merged"
    assert {s.verdict.basis for s in experiment.series if s.verdict} == {"probes"}


SIZES = 2.0 ** np.arange(4, 11)
DRIFT = 1.2 * (1 + 0.08 * np.arange(len(SIZES)))  # 8% more per doubling: flat, or a slow log n?


def probed(probes, errors):
    # Times that a busy machine bent into a steep climb: only the probes may decide.
    points = [
        Point(n, [t], cpu_samples=[t], counts={"probes": p, PROBES_ERROR: e})
        for n, p, e, t in zip(SIZES, probes, errors, 1e-7 * SIZES**1.5)
    ]
    return Series("chaining · h", "successful", "n", "s", points=points)


@pytest.mark.parametrize(
    "probes, errors, models",
    [
        (1.25 + 0.01 * np.sin(SIZES), 0 * SIZES, ("1",)),
        (SIZES / 2, 0 * SIZES, ("x",)),  # one cluster holding every key, walked half way on average
        (DRIFT, 0 * SIZES, ("1",)),
        (DRIFT, 0.08 * DRIFT, ("1", "log")),  # means known to 8% cannot tell the drift from log n
    ],
)
def test_a_kind_judges_its_own_count_at_its_standard_error(probes, errors, models):
    judged = verdict(probed(probes, errors), {"probes": PROBES_ERROR})
    assert (judged.models, judged.basis) == (models, "probes")
    assert verdict(probed(probes, errors)).basis == "time", "a count no kind declares is not judged on"


def test_a_verdict_on_probes_is_read_back_only_for_the_kind_that_judges_on_them(results, tmp_path):
    path = tmp_path / "results.json"
    results.save(path)
    assert load_results(path).findings == results.findings
    data = json.loads(path.read_text())
    over_load, over_n = (
        next(e for e in data["experiments"] if e["kind"] == kind) for kind in ("hashing", "hashing-growth")
    )
    over_load["series"][0]["verdict"] = over_n["series"][0]["verdict"]
    assert over_load["series"][0]["verdict"]["basis"] == "probes"
    path.write_text(json.dumps(data))
    with pytest.raises(SchemaError, match="basis.*must be one of time, comparisons, steps"):
        load_results(path)
