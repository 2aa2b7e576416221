"""Runs whole families with a preset: the entry point of the library and of `quorvil-lab run`."""

from __future__ import annotations

import os
import signal
import time
from collections.abc import Callable, Mapping, Sequence
from typing import Any

from quorvil_lab.analysis import analyse
from quorvil_lab.experiments import FAMILIES, graph, hashing, knapsack, sorting
from quorvil_lab.measure import Progress
from quorvil_lab.presets import PRESETS, Preset
from quorvil_lab.progress import default_progress
from quorvil_lab.results import Experiment, Results, environment


class Stopped(KeyboardInterrupt):
    """A run stopped by a signal: SIGINT (Ctrl-C) or SIGTERM (what `timeout` and CI send). A KeyboardInterrupt,
    so that whatever keeps a run's measurements on Ctrl-C keeps them on either."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal.Signals(signal_number).name)
        self.signal_number = signal_number


Runner = Callable[..., list[Experiment]]
TAKE_CONTENDERS = ("sorting", "graph", "knapsack")
# A family is its module's `run`, added here.
RUNNERS: dict[str, Runner] = {
    "sorting": sorting.run,
    "hashing": hashing.run,
    "graph": graph.run,
    "knapsack": knapsack.run,
}


def run(
    families: Sequence[str] = FAMILIES,
    preset: str | Preset = "quick",
    seed: int = 2026,
    repeats: int | None = None,
    progress: Progress | None = None,
    contenders: Mapping[str, Callable[..., Any]] | None = None,
    hashes: Mapping[str, Callable[[int], int]] | None = None,
) -> Results:
    """Measures the chosen families with a preset (by name, or a Preset of your own) and returns the results,
    analysed: every series' verdict, each experiment's analysis and the findings.

    `contenders` are algorithms of yours by name, measured beside quorvil's in the one family of sorting,
    graph or knapsack chosen (each family module's `yours` says what its callables take and return);
    `hashes` are hash functions of yours, driven through both hash tables. `repeats` overrides the preset's;
    inputs derive from `seed` alone, so a run can be repeated exactly. Interrupted (Ctrl-C), the run keeps
    what it measured and returns at once: `results.interrupted` says where it stopped, and the analysis it
    skipped is drawn where the results are shown (`analysis.complete`).
    """
    takers = [family for family in families if family in TAKE_CONTENDERS]
    if contenders and len(takers) != 1:
        raise ValueError(
            "contenders of yours join exactly one family, since what they take differs by family: choose one of "
            + ", ".join(TAKE_CONTENDERS)
        )
    yours = {family: dict(contenders or {}) for family in takers} | {"hashing": dict(hashes or {})}
    chosen = PRESETS[preset] if isinstance(preset, str) else preset
    repeats = repeats or chosen.repeats
    progress = progress or default_progress()
    results = Results(seed, chosen.name, repeats, chosen.budget_seconds, list(families), environment())
    started = time.monotonic()
    family = ""
    try:
        for family in families:
            RUNNERS[family](chosen, seed, repeats, progress, into=results.experiments, mine=yours.get(family))
    except KeyboardInterrupt as stop:
        results.interrupted = _interrupted(stop, started, f"while measuring {family}")
        # An experiment begun but not yet measured holds nothing to show.
        results.experiments = [e for e in results.experiments if any(s.points for s in e.series)]
    results.environment["load_average_end"] = [round(load, 2) for load in os.getloadavg()]
    if results.interrupted:
        return results  # the analysis takes seconds, and one who stops a run wants it to stop
    try:
        return analyse(results)
    except KeyboardInterrupt as stop:
        results.interrupted = _interrupted(stop, started, "while analysing")
        return results


def stopped_by(stop: KeyboardInterrupt) -> str:
    """' by SIGTERM' for a run stopped by a signal other than Ctrl-C's, to follow 'interrupted'."""
    return f" by {stop.args[0]}" if isinstance(stop, Stopped) and stop.signal_number != signal.SIGINT else ""


def _interrupted(stop: KeyboardInterrupt, started: float, where: str) -> str:
    return f"interrupted{stopped_by(stop)} after {time.monotonic() - started:.0f} s, {where}"
