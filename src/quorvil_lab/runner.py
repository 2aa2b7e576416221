"""The entry point of the library and of `quorvil-lab run`: resolves the registered families once, hands their
records down, and runs whole families with a preset."""

from __future__ import annotations

import dataclasses
import os
import signal
import time
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any, cast

from quorvil_lab import checks, results
from quorvil_lab.analysis import findings
from quorvil_lab.errors import InputTypeError, Stopped
from quorvil_lab.experiments import analysed_run
from quorvil_lab.families import registered
from quorvil_lab.family import Families, Family
from quorvil_lab.measure import REFERENCE_READING, Progress, UserFunctionKind
from quorvil_lab.presets import Preset, presets_of
from quorvil_lab.progress import default_progress
from quorvil_lab.results import Asked, Results, environment

FAMILIES = registered()
"""The registered families, in the order a run measures them."""
PRESETS = presets_of(registered())
"""The lab's presets, with every registered family's sizes."""


def user_function_kinds(families: Families) -> dict[str, UserFunctionKind]:
    """The kinds of function of yours the families take, by the keyword of `run` that takes them."""
    return {
        family.measure.user_functions.option: family.measure.user_functions
        for family in families.values()
        if family.measure.user_functions
    }


def _takers(families: Families, option: str) -> list[str]:
    """The families that take functions of yours by `option` of `run`."""
    return [
        name
        for name, family in families.items()
        if family.measure.user_functions and family.measure.user_functions.option == option
    ]


def chosen_families(names: str | Iterable[str]) -> dict[str, Family]:
    """The registered families named (all of them where none is), checked as the command line checks them."""
    known = registered()
    return {name: known[name] for name in checks.families(names, known) or known}


def check_family(family: Family | str) -> None:
    """Runs every part of a family (a registered one's name, or any Family record) on a tiny preset: inputs drawn
    from the seed alone, answers agreeing, a verdict, figures, a page section, a results.json read back as written,
    bench rows and a trace replayed where it has them. Raises FamilyCheckError naming what it lacks."""
    from quorvil_lab.conformance import check_family as check

    record = chosen_families(family).popitem()[1] if isinstance(family, str) else family
    if not isinstance(record, Family):
        raise InputTypeError(f"a family is a Family or the name of a registered one, not {family!r}")
    check(record, analysed_run(record))


def load_results(path: str | os.PathLike[str]) -> Results:
    """Reads a results.json written by a run or a bench of the registered families; raises OSError,
    UnicodeDecodeError, json.JSONDecodeError or SchemaError, and InputTypeError for a path that is neither text nor
    a path."""
    return results.load_results(checks.path(path, "a results file"), registered())


def run(
    families: str | Iterable[str] = FAMILIES,
    preset: str | Preset = "quick",
    seed: int = 2026,
    repeats: int | None = None,
    progress: Progress | None = None,
    *,
    sizes: str | Sequence[int] | None = None,
    budget: float | None = None,
    **options: Iterable[str] | Mapping[str, Callable[..., Any]] | None,
) -> Results:
    """Measures the chosen families (names, or one name) with a preset (by name, or a Preset of your own) and
    returns the results, analysed: every series' verdict, each experiment's analysis and the findings.

    `repeats` overrides the preset's repeats, `budget` its seconds per call (a series stops growing after a size
    whose fastest call took longer), and `sizes` each family's sizes: "A..B" (A, 2A, 4A, … up to B), "a,b,c" or a
    list of whole numbers, each family's own measure of size (`FAMILIES[name].model.size_axis.meaning`: n for a
    sort, E for a graph, …). `options` are, by keyword, each family's filters (`FAMILIES[name].model.filters`: the
    sorting family's `containers`, `shapes`, `strategies`, …), a list of the choices to measure, and functions of
    yours by name, under the keyword of the family that takes them: the lab's own take `contenders` (algorithms
    measured beside quorvil's in the one family chosen that takes them; each family's measure part says what they
    take and return) and `hashes` (hash functions driven through both hash tables). Inputs derive from `seed`
    alone, so a run can be repeated exactly. Interrupted (Ctrl-C), the run keeps what it measured and returns at
    once: `results.interrupted` says where it stopped, and the analysis it skipped is drawn where the results are
    shown (`analysis.complete`).

    What the command line refuses, this refuses before measuring anything, in the same words: ValueError
    (InputError) for a bad value or name, TypeError for a value of the wrong type.
    """
    records = chosen_families(families)
    chosen = checks.preset(preset, PRESETS, records)
    repeats = None if repeats is None else checks.at_least_one(repeats, "repeats")
    seed = checks.whole(seed, "seed")
    filters, functions = split_options(options)
    asked, family_options = asked_of(records, filters, sizes, budget, repeats)
    if asked.budget_seconds is not None:
        chosen = dataclasses.replace(chosen, budget_seconds=asked.budget_seconds)
    user_functions = checked_user_functions(records, chosen, seed, functions)
    repeats = repeats or chosen.repeats
    progress = progress or default_progress()
    setting = environment() | {"reference": REFERENCE_READING}
    found = Results(seed, chosen.name, repeats, chosen.budget_seconds, list(records), setting, asked=asked)
    started = time.monotonic()
    name = ""
    try:
        for name, family in records.items():
            analysed_run(family)(chosen, seed, repeats, progress, into=found.experiments,
                                 user_functions=user_functions.get(name), **family_options[name])  # fmt: skip
    except KeyboardInterrupt as stop:
        found.interrupted = _interrupted(stop, started, f"while measuring {name}")
        # An experiment begun but not yet measured holds nothing to show.
        found.experiments = [e for e in found.experiments if any(s.points for s in e.series)]
        for experiment in found.experiments:
            experiment.family_record = records[experiment.family]  # bound after measuring, which this one stopped
    found.environment["load_average_end"] = [round(load, 2) for load in os.getloadavg()]
    if found.interrupted:
        return found  # the analysis takes seconds, and one who stops a run wants it to stop
    try:
        found.findings = findings(found)
    except KeyboardInterrupt as stop:
        found.interrupted = _interrupted(stop, started, "while analysing")
    return found


def split_options(
    options: Mapping[str, object],
) -> tuple[dict[str, object], dict[str, Mapping[str, Callable[..., Any]] | None]]:
    """The keywords of `run` beyond its own: the filters the registered families declare, and the rest, functions
    of yours (checked by checked_user_functions)."""
    known = checks.filters_of(registered())
    filters = {keyword: given for keyword, given in options.items() if keyword in known}
    functions = {keyword: given for keyword, given in options.items() if keyword not in known}
    return filters, cast(dict[str, Mapping[str, Callable[..., Any]] | None], functions)


def asked_of(
    families: Families,
    filters: Mapping[str, object],
    sizes: object,
    budget: object,
    repeats: int | None,
    from_command_line: bool = False,
) -> tuple[Asked, dict[str, dict[str, Any]]]:
    """What a run of `families` is asked beyond its preset, checked before anything is measured: the record of it
    that results.json keeps, and each family's keywords for its measure run."""
    asked_sizes = None if sizes is None else checks.sizes(sizes, "--sizes" if from_command_line else "sizes")
    seconds = None if budget is None else checks.budget(budget, "--budget" if from_command_line else "budget")
    chosen = checks.family_filters(families, registered(), filters, from_command_line)
    sized = {} if asked_sizes is None else checks.family_sizes(families, asked_sizes, from_command_line)
    meaning = {name: axis.meaning for name, family in families.items() if (axis := family.model.size_axis)}
    record = Asked(asked_sizes, meaning if asked_sizes else {}, seconds, repeats,
                   {name: given for name, given in chosen.items() if given})  # fmt: skip
    return record, {name: {**chosen[name], **sized.get(name, {})} for name in families}


def checked_user_functions(
    families: Families,
    preset: Preset,
    seed: int,
    functions: Mapping[str, Mapping[str, Callable[..., Any]] | None],
    from_command_line: bool = False,
) -> dict[str, dict[str, Callable[..., Any]]]:
    """Functions of yours by the family they join, checked before anything is measured by the families that take
    them (a contender's name; a hash on every key the run will give it). `functions` are by the keyword of `run`;
    the command line's words name its options instead."""
    known = registered()
    kinds = user_function_kinds(known)
    checked: dict[str, dict[str, Callable[..., Any]]] = {}
    for option, given in functions.items():
        if option not in kinds:
            raise InputTypeError(
                f"run() takes no functions of yours as {option!r}; the families take {', '.join(kinds)}"
            )
        kind = kinds[option]
        named_functions = checks.functions(kind.kind, {} if given is None else given)
        if not named_functions:
            continue
        takers = _takers(known, option)
        named = kind.flag if from_command_line else option
        joined = [name for name in takers if name in families] if kind.every else [
            checks.contender_family(families, named, takers)]  # fmt: skip
        for name in joined:
            taker = families[name].measure.user_functions
            assert taker is not None  # a taker
            checked[name] = taker.check(named_functions, preset, seed)
    return checked


def stopped_by(stop: KeyboardInterrupt) -> str:
    """' by SIGTERM' for a run stopped by a signal other than Ctrl-C's, to follow 'interrupted'."""
    return f" by {stop.args[0]}" if isinstance(stop, Stopped) and stop.signal_number != signal.SIGINT else ""


def _interrupted(stop: KeyboardInterrupt, started: float, where: str) -> str:
    return f"interrupted{stopped_by(stop)} after {time.monotonic() - started:.0f} s, {where}"
