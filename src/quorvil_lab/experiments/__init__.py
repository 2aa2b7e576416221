"""One module per family of experiments, each the family's public face: its names, and a `run` that measures
the family and returns its experiments analysed."""

from __future__ import annotations

import functools
from collections.abc import Callable
from typing import TYPE_CHECKING, Any

from quorvil_lab.measure import seeded as seeded  # long imported from here
from quorvil_lab.presets import FAMILIES as FAMILIES  # the registry of families, long imported from here

if TYPE_CHECKING:
    from quorvil_lab.results import Experiment


def analysed(experiments: list[Experiment]) -> list[Experiment]:
    """The experiments with their verdicts and analysis, as a family's run returns them."""
    # Imported here: fitting needs numpy, and the command line reads the families before it checks for numpy.
    from quorvil_lab.analysis import analyse_experiment

    return [analyse_experiment(experiment) for experiment in experiments]


def analysed_run(measured: Callable[..., list[Experiment]]) -> Callable[..., list[Experiment]]:
    """A family's `run` that analyses what its measuring `run` added to the list it returns."""

    @functools.wraps(measured)
    def run(*args: Any, **options: Any) -> list[Experiment]:
        into = options.get("into")
        begun = 0 if into is None else len(into)
        experiments = measured(*args, **options)
        analysed(experiments[begun:])
        return experiments

    return run
