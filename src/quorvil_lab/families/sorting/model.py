"""The sorting family's results: one experiment per container, its groups the input shapes."""

from __future__ import annotations

import quorvil
from quorvil_lab.codec import Located
from quorvil_lab.kinds import ExperimentKind, FamilyModel, Filter, SizeAxis, doubling
from quorvil_lab.results import Params, Series, SeriesParams

CONTAINER_NAMES = ("vector_int", "vector_float", "vector_string", "str")
SHAPES = ("random", "sorted", "reversed", "few distinct", "organ pipe")
STRATEGIES: tuple[str, ...] = tuple(quorvil.sorting.pivot.__members__)


def _derived(_: Located, series: Series, experiment: Params, grouped: SeriesParams) -> SeriesParams:
    container = {"container": str(experiment["container"])} if "container" in experiment else {}
    return container | grouped | {"strategy" if series.source == "quorvil" else "contender": series.label}


MODEL = FamilyModel(
    kinds=(ExperimentKind("sorting", "shape", _derived),),
    presets={
        "quick": {"sort_sizes": doubling(256, 65_536)},
        "standard": {"sort_sizes": doubling(256, 131_072)},
        "full": {"sort_sizes": doubling(256, 4_194_304)},
    },
    filters=(
        Filter("containers", "--container", "container", CONTAINER_NAMES),
        Filter("shapes", "--shape", "input shape", SHAPES),
        Filter("strategies", "--strategy", "pivot strategy", STRATEGIES),
    ),
    size_axis=SizeAxis("n, the elements sorted", ("sizes",)),
)
