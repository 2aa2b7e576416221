"""The knapsack family's names, and its `run`, which returns its experiments analysed."""

from quorvil_lab.experiments import analysed_run
from quorvil_lab.families.knapsack import FAMILY
from quorvil_lab.families.knapsack.measure import *  # noqa: F403  (the family's names, for scripts and notebooks)

run = analysed_run(FAMILY)
