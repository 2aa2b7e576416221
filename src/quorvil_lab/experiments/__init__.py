"""One module per family of the lab's own, each the family's public face: its names, and a `run` that measures the
family and returns its experiments analysed. Any family's run is `analysed_run(family)`."""

from __future__ import annotations

from collections.abc import Callable
from typing import TYPE_CHECKING, Any

from quorvil_lab.measure import seeded as seeded  # for the lab's own families' scripts and notebooks

if TYPE_CHECKING:
    from quorvil_lab.family import Family
    from quorvil_lab.results import Experiment


def analysed_run(family: Family) -> Callable[..., list[Experiment]]:
    """The family's `run`, its experiments bound to the family and analysed: what its measuring `run` added to the
    list it returns."""

    def run(*args: Any, **options: Any) -> list[Experiment]:
        # Imported here: fitting needs numpy, which a trace or the command line's first checks do without.
        from quorvil_lab.analysis import analyse_experiment

        into = options.get("into")
        begun = 0 if into is None else len(into)
        experiments = family.measure.run(*args, **options)  # its measure part loaded when it first runs
        for experiment in experiments[begun:]:
            experiment.family_record = family
            analyse_experiment(experiment)
        return experiments

    return run
