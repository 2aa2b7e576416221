"""Runs whole families with a preset: the entry point of the library and of `quorvil-lab run`."""

from __future__ import annotations

import os
import time
from collections.abc import Callable, Sequence

from quorvil_lab.analysis import analyse
from quorvil_lab.experiments import FAMILIES, graph, hashing, knapsack, sorting
from quorvil_lab.measure import Progress
from quorvil_lab.presets import PRESETS, Preset
from quorvil_lab.progress import default_progress
from quorvil_lab.results import Experiment, Results, environment

Runner = Callable[..., list[Experiment]]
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
) -> Results:
    """Measures the chosen families with a preset (by name, or a Preset of your own) and returns the results,
    analysed: every series' verdict, each experiment's analysis and the findings.

    `repeats` overrides the preset's; inputs derive from `seed` alone, so a run can be repeated exactly.
    Interrupted (Ctrl-C), the run keeps what it measured: `results.interrupted` says where it stopped.
    """
    chosen = PRESETS[preset] if isinstance(preset, str) else preset
    repeats = repeats or chosen.repeats
    progress = progress or default_progress()
    results = Results(seed, chosen.name, repeats, chosen.budget_seconds, list(families), environment())
    started = time.monotonic()
    family = ""
    try:
        for family in families:
            RUNNERS[family](chosen, seed, repeats, progress, into=results.experiments)
    except KeyboardInterrupt:
        results.interrupted = f"interrupted after {time.monotonic() - started:.0f} s, while measuring {family}"
        # An experiment begun but not yet measured holds nothing to show.
        results.experiments = [e for e in results.experiments if any(s.points for s in e.series)]
    results.environment["load_average_end"] = [round(load, 2) for load in os.getloadavg()]
    return analyse(results)
