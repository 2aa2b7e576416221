"""Shared pytest set-up."""

import subprocess
import sys

import pytest
from hypothesis import settings

# Examples are timed by the machine's load and by sanitizer builds, not by the code under test, so a
# per-example deadline would only make the suite flaky.
settings.register_profile("quorvil", deadline=None)
settings.load_profile("quorvil")


@pytest.fixture
def run_python():
    """Runs code in a fresh interpreter and returns what it printed; a crash fails the test instead of the run."""

    def run(code):
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, f"exit status {result.returncode}\n{result.stderr}"
        return result.stdout

    return run
