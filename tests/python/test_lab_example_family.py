"""A family written outside the lab, as a user writes one: built from a copy of examples/searching, found by its
entry point, checked, and run through every command; without it, the lab's own four remain."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from quorvil_lab.runner import FAMILIES  # noqa: E402

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "searching"
COMMANDS = [
    ["run", "searching", "--preset", "quick", "--seed", "1", "--out", "one"],
    ["run", "searching", "--preset", "quick", "--seed", "2", "--sizes", "64..1024", "--out", "two"],
    ["report", "one/results.json"],
    ["compare", "one/results.json", "two/results.json"],
    ["bench", "searching", "--quick", "--out", "bench"],
]


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The example's package, installed from a copy of its folder into a folder of its own."""
    root = tmp_path_factory.mktemp("example")
    copy = shutil.copytree(EXAMPLE, root / "searching")
    site = root / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--disable-pip-version-check", "--no-deps",
                    "--target", str(site), str(copy)], check=True, capture_output=True, timeout=600)  # fmt: skip
    return root, {**os.environ, "PYTHONPATH": os.pathsep.join([str(site), *sys.path])}


def test_the_example_family_is_found_and_passes_the_check_beside_the_labs_own(installed):
    root, environment = installed
    code = "import quorvil_lab; [quorvil_lab.check_family(name) for name in quorvil_lab.FAMILIES]; print(*quorvil_lab.FAMILIES)"
    done = subprocess.run(
        [sys.executable, "-c", code], env=environment, cwd=root, capture_output=True, text=True, timeout=900
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [*FAMILIES, "searching"]
    assert "searching" not in FAMILIES, "without the package, the lab's own four"


def test_the_example_family_runs_through_every_command(installed):
    """In turn, as a user would: two runs, a report redrawn, the runs compared, a bench."""
    root, environment = installed
    for argv in COMMANDS:
        done = subprocess.run([sys.executable, "-m", "quorvil_lab", *argv], env=environment, cwd=root,
                              capture_output=True, text=True, timeout=600)  # fmt: skip
        assert done.returncode == 0, f"{' '.join(argv)}: {done.stderr}"
