"""Measurement shared by the benchmark families: repeated runs, peak memory, and peers that may be missing."""

from __future__ import annotations

import ctypes
import gc
import importlib
import re
import statistics
import time
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any


class Unavailable(Exception):
    """A peer or baseline that cannot run here: its row is reported as skipped, with this reason."""


def require(module: str, distribution: str | None = None) -> Any:
    """An optional peer's module; typed loosely, as several of them ship no type information."""
    try:
        return importlib.import_module(module)
    except ImportError:
        raise Unavailable(f"{distribution or module} is not installed") from None


quorvil: Any = importlib.import_module("quorvil")


def power_of_ten(count: int) -> str:
    """1e5 rather than 100000 or 1e+05, for the sizes in row labels."""
    return f"{count:.0e}".replace("e+0", "e").replace("e+", "e")


@dataclass(frozen=True)
class Settings:
    quick: bool
    seed: int

    @property
    def max_runs(self) -> int:
        return 3 if self.quick else 5

    @property
    def budget_seconds(self) -> float:
        """Runs stop early once they have taken this long together: a slow call is timed fewer times."""
        return 2.0 if self.quick else 10.0


@dataclass(frozen=True)
class Outcome:
    """One run: its time in seconds (per operation where the row says so) and the answer that runs compare."""

    seconds: float
    answer: object


# One run on fresh inputs, prepared before any clock starts.
Trial = Callable[[], Outcome]


@dataclass(frozen=True)
class Measured:
    """The median time over the runs, the largest peak memory of a run, and the answer; or why it was skipped."""

    seconds: float | None = None
    answer: object = None
    peak_bytes: int | None = None
    note: str = ""


@dataclass(frozen=True)
class Row:
    """One piece of work: quorvil's measurement beside each peer's, on the same input."""

    work: str
    quorvil: Measured
    peers: list[tuple[str, Measured]]
    bound_bytes: int | None = None


@dataclass(frozen=True)
class Section:
    title: str
    rows: list[Row]
    notes: list[str] = field(default_factory=list)


def wall_clock[R](call: Callable[[], R], answer: Callable[[R], object]) -> Outcome:
    """Times `call` alone with time.perf_counter; its answer is read after the clock stops."""
    start = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - start
    return Outcome(seconds, answer(result))


def measure(setup: Callable[[], Trial], settings: Settings, *, memory: bool = False) -> Measured:
    """Runs the trial that `setup` builds until it has run max_runs times or spent the time budget.

    Setup is done once, outside the budget; it raises Unavailable for a peer that cannot run here.
    """
    return measure_in_turns([setup], settings, memory=memory)[0]


def measure_in_turns(
    setups: Sequence[Callable[[], Trial]], settings: Settings, *, memory: bool = False
) -> list[Measured]:
    """`measure` for several trials at once, run in turns, so that a machine that is slowed for a while
    by other work slows each of them alike and their ratio holds."""
    trials: list[Trial | None] = []
    measured: list[Measured | None] = []
    for setup in setups:
        try:
            trials.append(setup())
            measured.append(None)
        except Unavailable as reason:
            trials.append(None)
            measured.append(Measured(note=f"skipped: {reason}"))
    runs: list[list[tuple[Outcome, int | None]]] = [[] for _ in setups]
    rounds, spent = 0, 0.0
    while any(trials) and (not rounds or (rounds < settings.max_runs and spent < settings.budget_seconds)):
        start = time.perf_counter()
        for trial, trial_runs in zip(trials, runs, strict=True):
            if trial is not None:
                trial_runs.append(run_once(trial, memory=memory))
        spent += time.perf_counter() - start
        rounds += 1
    return [
        result if result is not None else summary(trial_runs) for result, trial_runs in zip(measured, runs, strict=True)
    ]


def summary(runs: list[tuple[Outcome, int | None]]) -> Measured:
    """The median time, the largest peak and the answer, which every run must agree on."""
    outcomes = [outcome for outcome, _ in runs]
    peaks = [peak for _, peak in runs if peak is not None]
    consistent = all(outcome.answer == outcomes[0].answer for outcome in outcomes)
    return Measured(
        seconds=statistics.median(outcome.seconds for outcome in outcomes),
        answer=outcomes[0].answer if consistent else "runs disagree",
        peak_bytes=max(peaks) if peaks else None,
    )


def run_once(trial: Trial, *, memory: bool) -> tuple[Outcome, int | None]:
    """One run with the garbage collector off, as timeit does, so that no run pays for another's garbage."""
    gc.collect()
    gc.disable()
    try:
        return with_peak_memory(trial) if memory else (trial(), None)
    finally:
        gc.enable()


_STATUS = Path("/proc/self/status")
_CLEAR_REFS = Path("/proc/self/clear_refs")
_malloc_trim: Callable[[int], int] | None = getattr(ctypes.CDLL(None), "malloc_trim", None)


def _status_bytes(name: str) -> int:
    found = re.search(rf"^{name}:\s+(\d+) kB$", _STATUS.read_text(), re.MULTILINE)
    if found is None:
        raise OSError(f"no {name} in {_STATUS}")
    return int(found.group(1)) * 1024


def with_peak_memory(trial: Trial) -> tuple[Outcome, int | None]:
    """Runs `trial` and returns the most resident memory it added at any moment (Linux; None elsewhere).

    Freed heap pages are first handed back to the system, so that the call cannot reuse pages that are
    already resident and hide its own; then the high-water mark is reset to the current resident size.
    """
    if _malloc_trim is not None:
        _malloc_trim(0)
    try:
        _CLEAR_REFS.write_text("5")
        before = _status_bytes("VmRSS")
    except OSError:
        return trial(), None
    outcome = trial()
    return outcome, _status_bytes("VmHWM") - before
