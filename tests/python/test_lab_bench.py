"""quorvil-lab bench, run in-process on the sorting family at 2,000 elements: the rows it prints, the results.json
it writes, and the report and comparison drawn from it."""

import contextlib
import dataclasses
import io
import json

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab.cli import main  # noqa: E402
from quorvil_lab.experiments.sorting import STRATEGIES  # noqa: E402
from quorvil_lab.families import part  # noqa: E402
from quorvil_lab.families.sorting.bench import Sizes  # noqa: E402
from quorvil_lab.results import SchemaError, load_results  # noqa: E402

COUNT = 2_000
WORK = [f"{engine} {strategy}" for engine in ("quicksort_int", "quicksort_float") for strategy in STRATEGIES]
PEERS = ("numpy.sort", "sorted()", "std::sort")


@pytest.fixture(scope="module")
def benched(tmp_path_factory):
    """Two quick benches of sorting, seeds 1 and 2: their folders, and what the first printed."""
    root = tmp_path_factory.mktemp("bench")
    printed = []
    with pytest.MonkeyPatch.context() as patch:
        declared = part("sorting", "bench")
        patch.setattr(declared, "BENCH", dataclasses.replace(declared.BENCH, sizes=Sizes(count=COUNT)))
        for seed in (1, 2):
            shown = io.StringIO()
            with contextlib.redirect_stdout(shown):
                status = main(["bench", "sorting", "--quick", "--seed", str(seed), "--out", str(root / str(seed))])
            assert status == 0
            printed.append(shown.getvalue())
    return root, printed[0]


def test_bench_prints_a_row_per_strategy_beside_every_peer(benched):
    _, printed = benched
    assert "Sorting 2e3 random ints and floats" in printed
    lines = printed.splitlines()
    for work in WORK:
        [start] = [index for index, line in enumerate(lines) if f" {work} " in line]
        # quorvil's time on the row's first line, then one line per peer with its time, ratio and agreement.
        assert [peer in line for peer, line in zip(PEERS, lines[start:])] == [True] * len(PEERS)
        assert all(
            line.rstrip().endswith(("yes", "not installed")) or "skipped" in line for line in lines[start : start + 3]
        )
    assert " NO" not in printed


def test_bench_results_hold_every_row_and_load(benched):
    root, _ = benched
    results = load_results(root / "1" / "results.json")
    assert (results.preset, results.seed, results.families, results.repeats) == ("bench-quick", 1, ["sorting"], 3)
    [experiment] = results.experiments
    assert (experiment.id, experiment.kind) == ("bench-sorting", "bench")
    rows = experiment.analysis["rows"]
    assert [row["work"] for row in rows] == WORK
    for row in rows:
        own = experiment.find(row["own"]["label"], row["work"])
        assert [point.x for point in own.points] == [COUNT] and 1 <= len(own.points[0].samples) <= 3
        assert [peer["label"] for peer in row["peers"]] == list(PEERS)
        for peer in row["peers"]:
            measured = experiment.find(peer["label"], row["work"]).points
            # A measured peer gave quorvil's sorted output; one that was not says why.
            assert peer["same"] is True if measured else peer["note"].startswith("skipped")


def test_a_bench_saved_before_series_kept_their_parameters_gets_them_back(benched, tmp_path):
    root, _ = benched
    data = json.loads((root / "1" / "results.json").read_text())
    for series in data["experiments"][0]["series"]:
        del series["params"]
    (tmp_path / "results.json").write_text(json.dumps(data))
    assert load_results(tmp_path / "results.json") == load_results(root / "1" / "results.json")


def test_report_draws_the_rows_of_a_bench(benched, tmp_path, capsys):
    root, _ = benched
    assert main(["report", str(root / "1" / "results.json"), "--out", str(tmp_path)]) == 0
    out = capsys.readouterr().out
    page = (tmp_path / "index.html").read_text()
    for work in WORK:
        assert work in out and f"<td>{work}</td>" in page
    assert "<th>same result</th>" in page and "<td>numpy.sort</td>" in page


def test_compare_reads_two_benches_by_series_and_size(benched, tmp_path, capsys):
    root, _ = benched
    status = main(
        ["compare", str(root / "1" / "results.json"), str(root / "2" / "results.json"), "--out", str(tmp_path)]
    )
    assert status == 0, capsys.readouterr().err
    compared = json.loads((tmp_path / "comparison.json").read_text())["series"]
    assert {(s["experiment_id"], s["group"], s["label"]) for s in compared} >= {
        ("bench-sorting", "quicksort_int FIRST", "FIRST"),
        ("bench-sorting", "quicksort_float LAST", "numpy.sort"),
    }
    assert all([point["x"] for point in s["points"]] == [COUNT] for s in compared)


@pytest.mark.parametrize(
    ("edit", "message"),
    [
        (lambda row: row["own"].update(same=True), "only a peer agrees"),
        (lambda row: row["peers"][0].update(same="yes"), "must be true or false"),
        (lambda row: row.update(bound_bytes=0), "must be 1 or more"),
        (lambda row: row.pop("peers"), "missing field 'peers'"),
        (lambda row: row["peers"][1].update(label=["sorted()"]), "must be text"),
        (lambda row: row["peers"][2].update(note="x" * 20_001), "longer than 20000"),
    ],
)
def test_bench_rows_are_checked_as_they_load(benched, tmp_path, edit, message):
    root, _ = benched
    data = json.loads((root / "1" / "results.json").read_text())
    edit(data["experiments"][0]["analysis"]["rows"][3])
    (tmp_path / "results.json").write_text(json.dumps(data))
    with pytest.raises(SchemaError, match=message):
        load_results(tmp_path / "results.json")


def test_bench_refuses_an_unknown_family_before_measuring(tmp_path, capsys):
    assert main(["bench", "nosuch", "--out", str(tmp_path / "out")]) == 2
    assert "unknown family 'nosuch'" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()
