"""The fuzz driver runs against the built module, and what differs from its models comes back as a
reproducer that shows the fault on its own."""

import os
import re
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

# Replaces the greedy solver with one whose total is one too high, from the start of every interpreter
# that has this folder on its path.
PLANTED_FAULT = """
from quorvil import greedy

solve = greedy.knapsack


def off_by_one(capacity, values, weights):
    elapsed, total, chosen = solve(capacity, values, weights)
    return elapsed, total + 1, chosen


greedy.knapsack = off_by_one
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


def test_a_planted_mismatch_is_reported_with_a_reproducer_that_shows_it_alone(tmp_path: Path) -> None:
    plant = tmp_path / "plant"
    plant.mkdir()
    (plant / "sitecustomize.py").write_text(PLANTED_FAULT)
    planted = {**os.environ, "PYTHONPATH": os.pathsep.join(filter(None, [str(plant), os.environ.get("PYTHONPATH")]))}
    out = tmp_path / "findings"

    result = fuzz(out, "--minutes", "0.05", "--family", "knapsack", env=planted)

    assert result.returncode == 1, result.stdout + result.stderr
    assert "mismatch at greedy.knapsack" in result.stdout
    [script] = [path for path in reproducers(out) if "greedy.knapsack" in path.read_text()]
    with_fault = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, env=planted)
    without = subprocess.run([sys.executable, str(script)], capture_output=True, text=True)
    assert with_fault.returncode != 0 and "Mismatch" in with_fault.stderr
    assert without.returncode == 0, without.stderr
