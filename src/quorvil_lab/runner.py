"""Runs whole families with a preset: the entry point of the library and of `quorvil-lab run`."""

from __future__ import annotations

import os
import signal
import time
from collections.abc import Callable, Mapping, Sequence
from typing import Any

from quorvil_lab import checks
from quorvil_lab.analysis import findings
from quorvil_lab.errors import Stopped
from quorvil_lab.experiments import FAMILIES, analysed_run
from quorvil_lab.measure import REFERENCE_READING, FamilyMeasure, Progress, measures
from quorvil_lab.presets import Preset
from quorvil_lab.progress import default_progress
from quorvil_lab.results import Results, environment


def _takers(declared: dict[str, FamilyMeasure], option: str) -> list[str]:
    """The families that take functions of yours by `option` of `run`."""
    return [family for family, measure in declared.items() if measure.yours and measure.yours.option == option]


def run(
    families: str | Sequence[str] = FAMILIES,
    preset: str | Preset = "quick",
    seed: int = 2026,
    repeats: int | None = None,
    progress: Progress | None = None,
    contenders: Mapping[str, Callable[..., Any]] | None = None,
    hashes: Mapping[str, Callable[[int], int]] | None = None,
) -> Results:
    """Measures the chosen families (names, or one name) with a preset (by name, or a Preset of your own) and
    returns the results, analysed: every series' verdict, each experiment's analysis and the findings.

    `contenders` are algorithms of yours by name, measured beside quorvil's in the one family chosen that takes
    them (each family module's `yours` says what its callables take and return); `hashes` are hash functions of
    yours, driven through both hash tables. `repeats` overrides the preset's;
    inputs derive from `seed` alone, so a run can be repeated exactly. Interrupted (Ctrl-C), the run keeps
    what it measured and returns at once: `results.interrupted` says where it stopped, and the analysis it
    skipped is drawn where the results are shown (`analysis.complete`).

    What the command line refuses, this refuses before measuring anything, in the same words: ValueError
    (InputError) for a bad value or name, TypeError for a value of the wrong type.
    """
    families = checks.families(families)
    chosen = checks.preset(preset)
    repeats = None if repeats is None else checks.at_least_one(repeats, "repeats")
    seed = checks.whole(seed, "seed")
    yours = checked_yours(families, chosen, seed, contenders, hashes)
    repeats = repeats or chosen.repeats
    progress = progress or default_progress()
    setting = environment() | {"reference": REFERENCE_READING}
    results = Results(seed, chosen.name, repeats, chosen.budget_seconds, list(families), setting)
    started = time.monotonic()
    family = ""
    try:
        for family in families:
            measured = analysed_run(measures()[family].run)
            measured(chosen, seed, repeats, progress, into=results.experiments, mine=yours.get(family))
    except KeyboardInterrupt as stop:
        results.interrupted = _interrupted(stop, started, f"while measuring {family}")
        # An experiment begun but not yet measured holds nothing to show.
        results.experiments = [e for e in results.experiments if any(s.points for s in e.series)]
    results.environment["load_average_end"] = [round(load, 2) for load in os.getloadavg()]
    if results.interrupted:
        return results  # the analysis takes seconds, and one who stops a run wants it to stop
    try:
        results.findings = findings(results)
    except KeyboardInterrupt as stop:
        results.interrupted = _interrupted(stop, started, "while analysing")
    return results


def checked_yours(
    families: Sequence[str],
    preset: Preset,
    seed: int,
    contenders: Mapping[str, Callable[..., Any]] | None,
    hashes: Mapping[str, Callable[[int], int]] | None,
    option: str = "contenders",
) -> dict[str, dict[str, Callable[..., Any]]]:
    """Functions of yours by the family they join, checked before anything is measured: a contender's name,
    and each hash on every key the run will give it."""
    declared = measures()
    contenders = checks.functions("contender", {} if contenders is None else contenders)
    hashes = checks.functions("hash", {} if hashes is None else hashes)
    yours: dict[str, dict[str, Callable[..., Any]]] = {}
    if contenders:
        family = checks.contender_family(families, option, _takers(declared, "contenders"))
        yours[family] = _check(declared[family], contenders, preset, seed)
    if hashes:  # every family chosen that takes them
        for family in (family for family in _takers(declared, "hashes") if family in families):
            yours[family] = _check(declared[family], hashes, preset, seed)
    return yours


def _check(
    measure: FamilyMeasure, mine: Mapping[str, Callable[..., Any]], preset: Preset, seed: int
) -> dict[str, Callable[..., Any]]:
    assert measure.yours is not None  # a taker
    return measure.yours.check(mine, preset, seed)


def stopped_by(stop: KeyboardInterrupt) -> str:
    """' by SIGTERM' for a run stopped by a signal other than Ctrl-C's, to follow 'interrupted'."""
    return f" by {stop.args[0]}" if isinstance(stop, Stopped) and stop.signal_number != signal.SIGINT else ""


def _interrupted(stop: KeyboardInterrupt, started: float, where: str) -> str:
    return f"interrupted{stopped_by(stop)} after {time.monotonic() - started:.0f} s, {where}"
