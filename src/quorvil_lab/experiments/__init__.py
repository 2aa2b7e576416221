"""One module per family of experiments; each measures its family and returns experiments."""

from __future__ import annotations

import random
from typing import TYPE_CHECKING

from quorvil_lab.presets import FAMILIES as FAMILIES  # the registry of families, long imported from here

if TYPE_CHECKING:
    from quorvil_lab.results import Experiment


def seeded(seed: int, *parts: object) -> random.Random:
    """A generator for one input, derived from the run's seed and the input's description alone, so an
    input does not depend on which other experiments ran before it."""
    return random.Random("/".join(map(str, (seed, *parts))))


def analysed(experiments: list[Experiment]) -> list[Experiment]:
    """The experiments with their verdicts and analysis, as a family's run returns them."""
    # Imported here: fitting needs numpy, and the command line reads the families before it checks for numpy.
    from quorvil_lab.analysis import analyse_experiment

    return [analyse_experiment(experiment) for experiment in experiments]
