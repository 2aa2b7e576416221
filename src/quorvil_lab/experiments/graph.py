"""The graph family's names, and its `run`, which returns its experiments analysed."""

from quorvil_lab.experiments import analysed_run
from quorvil_lab.families.graph import measure as _measure
from quorvil_lab.families.graph.measure import *  # noqa: F403  (the family's names, long imported from here)

run = analysed_run(_measure.run)
