"""The fuzz driver runs against the built module, and what differs from its models comes back as a
reproducer that shows the fault on its own."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from quorvil import hashing, sorting

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))

from fuzzing import harness  # noqa: E402

# Each replaces the greedy solver, from the start of every interpreter that has its folder on the path,
# with one that has a fault of a kind the fuzzer reports: a total one too high, a hang, a crash.
PLANTED_FAULTS = {
    "mismatch": "elapsed, total, chosen = solve(capacity, values, weights)\n    return elapsed, total + 1, chosen",
    "hang": "time.sleep(3600)",
    "crash": "os.abort()",
}
PLANT = """
import os
import time

from quorvil import greedy

solve = greedy.knapsack


def faulty(capacity, values, weights):
    {body}


greedy.knapsack = faulty
"""


def fuzz(out: Path, *arguments: str, env: dict[str, str] | None = None) -> subprocess.CompletedProcess[str]:
    command = [sys.executable, str(REPO / "scripts" / "fuzz"), "--python", sys.executable, "--out", str(out)]
    return subprocess.run([*command, *arguments], capture_output=True, text=True, env=env, timeout=600)


def reproducers(out: Path) -> list[Path]:
    return sorted(out.glob("*.py")) if out.is_dir() else []


def test_a_short_run_drives_every_family_and_writes_a_reproducer_per_distinct_finding(tmp_path: Path) -> None:
    out = tmp_path / "findings"
    result = fuzz(out, "--minutes", "0.05", "--seed", "7")

    assert result.returncode in (0, 1), result.stderr
    summary = re.search(r"^fuzz: (\d+) cases .* (\d+) findings, (\d+) distinct$", result.stdout, re.MULTILINE)
    assert summary, result.stdout
    cases, findings, distinct = map(int, summary.groups())
    assert cases > 0
    assert result.returncode == (1 if findings else 0)
    assert len(reproducers(out)) == distinct
    for script in reproducers(out):
        compile(script.read_text(), str(script), "exec")
    # The generators and models agree with each other: a harness fault would surface as one of these.
    assert "unexpected exception" not in result.stdout


@pytest.mark.parametrize("kind", sorted(PLANTED_FAULTS))
def test_a_planted_fault_is_reported_with_a_reproducer_that_shows_it_alone(tmp_path: Path, kind: str) -> None:
    plant = tmp_path / "plant"
    plant.mkdir()
    (plant / "sitecustomize.py").write_text(PLANT.format(body=PLANTED_FAULTS[kind]))
    planted = {**os.environ, "PYTHONPATH": os.pathsep.join(filter(None, [str(plant), os.environ.get("PYTHONPATH")]))}
    out = tmp_path / "findings"

    result = fuzz(out, "--minutes", "0.05", "--family", "knapsack", "--timeout", "5", env=planted)

    assert result.returncode == 1, result.stdout + result.stderr
    assert f"{kind} at greedy.knapsack" in result.stdout
    [script] = [path for path in reproducers(out) if "greedy.knapsack" in path.read_text()]
    try:
        with_fault = subprocess.run([sys.executable, str(script)], capture_output=True, env=planted, timeout=5)
        assert with_fault.returncode != 0
    except subprocess.TimeoutExpired:
        assert kind == "hang"
    without = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60)
    assert without.returncode == 0, without.stderr


# Slice assignments from the vector itself whose bounds' __index__ changes the vector: a list reads its
# source only after the bounds, so the source is the vector as the bounds left it.
SELF_SOURCED = {
    "bound clears": lambda t, mk: t.__setitem__(
        slice(2**63 - 1, harness.Idx(1, lambda: harness.refill(t, mk, [])), -1), t
    ),
    "step refills longer": lambda t, mk: t.__setitem__(
        slice(None, None, harness.Idx(-1, lambda: harness.refill(t, mk, [5, 6, 7, 8]))), t
    ),
    "step refills shorter": lambda t, mk: t.__setitem__(
        slice(None, None, harness.Idx(-1, lambda: harness.refill(t, mk, [9, 8]))), t
    ),
}


@pytest.mark.parametrize("op", SELF_SOURCED.values(), ids=list(SELF_SOURCED))
def test_the_list_model_reads_a_self_source_after_the_bounds_like_a_list_and_the_vector(op: object) -> None:
    items = [1, 2, 3]
    vector, model, plain = sorting.vector_int(items), harness.ListModel([], int).like(items), list(items)
    harness.same(vector, model, op, "self-sourced slice assignment")
    assert harness.outcome(lambda: op(plain, list)) == ("ok", None)
    assert plain == list(model)


def test_the_open_addressing_model_probes_from_the_reduced_hash() -> None:
    # Key 3 hashes to 2**64 - 1 like key 1: its second probe is slot 6, not slot 0 where key 2 sits.
    def hash_function(key: int) -> int:
        return 0 if key == 2 else 2**64 - 1

    table = hashing.open_addressing_hash_table(10, hash_function)
    model = harness.OpenAddressingModel(10, hash_function)
    for operation, key in [("insert", 1), ("insert", 2), ("insert", 3), ("remove", 1), ("search", 3)]:
        harness.table_step(table, model, operation, key)
    assert harness.table_answer(table.search(3)) == (True, 2)
