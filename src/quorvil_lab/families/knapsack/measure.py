"""0/1 knapsack: the exact solver against n·W, the greedy one against n, and greedy's quality."""

from __future__ import annotations

import importlib
import random
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any

import quorvil
from quorvil_lab import _trace, checks
from quorvil_lab.errors import InputError
from quorvil_lab.families.knapsack.model import CELLS, SOLVERS
from quorvil_lab.families.knapsack.model import CLASSES as CLASSES  # where scripts and scenes find them
from quorvil_lab.measure import (
    USER_SOURCE,
    Case,
    Contender,
    FamilyMeasure,
    Progress,
    Silent,
    Sweep,
    UserFunctionKind,
    available,
    counted_by_engine,
    lab_clock,
    not_measured,
    own_clock,
    read_user_result,
    seeded,
)
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment, Params, Point, Series

exact_solver: Any = quorvil.dynamic_programming.knapsack
greedy_solver: Any = quorvil.greedy.knapsack

QUALITY_ITEMS = 40
QUALITY_RANGE = 100
CLASS_NOTE = (
    "Instance classes, weights from 1 to R: uncorrelated (values from 1 to R); weakly correlated (values within "
    "R/10 of the weight); strongly correlated (values R/10 above the weight); subset sum (values equal to the "
    "weights). The more values follow weights, the harder the instance for the greedy rule."
)
QUALITY_CAPACITY = (0.05, 0.5)
"""Quality instances draw their capacity as this fraction range of the total weight: tight knapsacks are
where the greedy fill falls short."""


@dataclass(frozen=True)
class Instance:
    values: list[int]
    weights: list[int]
    capacity: int

    @property
    def cells(self) -> int:
        """n·W: the size of the exact solver's table."""
        return len(self.weights) * self.capacity

    def cells_decided(self) -> int:
        """The cells the exact solver decides: each item, every capacity from its weight up to W (none at W = 0)."""
        if self.capacity <= 0:
            return 0
        return sum(max(0, self.capacity + 1 - weight) for weight in self.weights)


def make_instance(kind: str, items: int, value_range: int, rng: random.Random, fill: float = 0.5) -> Instance:
    """An instance of a classic class, weights from 1 to R, capacity `fill` of the total weight.

    uncorrelated: values from 1 to R; weakly correlated: values within R/10 of the weight; strongly
    correlated: values R/10 above the weight; subset sum: values equal to the weights.
    """
    weights = [rng.randint(1, value_range) for _ in range(items)]
    tenth = max(value_range // 10, 1)
    if kind == "uncorrelated":
        values = [rng.randint(1, value_range) for _ in weights]
    elif kind == "weakly correlated":
        values = [max(1, rng.randint(w - tenth, w + tenth)) for w in weights]
    elif kind == "strongly correlated":
        values = [w + tenth for w in weights]
    elif kind == "subset sum":
        values = list(weights)
    else:
        raise InputError(f"unknown instance class {kind!r}; choose from {', '.join(CLASSES)}")
    return Instance(values, weights, max(1, int(sum(weights) * fill)))


def solver(label: str, solve: Callable[[int, list[int], list[int]], Any], **options: Any) -> Contender:
    """A quorvil solver by its own clock; the binding copies the lists before the clock starts."""
    return own_clock(
        label,
        call=lambda instance: solve(instance.capacity, instance.values, instance.weights),
        seconds=lambda result: result[0].total_seconds(),
        answer=lambda result: result[1],
        counts=lambda result: {"value": float(result[1])},
        floor="x",  # the exact solver fills every cell of its table, the greedy one reads every item
        **options,
    )


SOLVER_MEMORY = (
    "counted exactly in the lab's build of the same solver: the bytes it asks operator new for, its result included; "
    "the lists are copied before the count starts"
)
EXACT_MEMORY = counted_by_engine(
    lambda instance: _trace.exact_knapsack_peak_bytes(instance.capacity, instance.values, instance.weights),
    f"{SOLVER_MEMORY}. It keeps one row of W + 1 values and one bit per cell of the n × (W + 1) table.",
    floor="x",
)
GREEDY_MEMORY = counted_by_engine(
    lambda instance: _trace.greedy_knapsack_peak_bytes(instance.capacity, instance.values, instance.weights),
    f"{SOLVER_MEMORY}. It keeps a record of each item and room for every item chosen.",
    floor="x",
)


def exact_cells(instance: Instance) -> dict[str, float]:
    """The exact solver's work, which its time follows whatever the machine's caches make of a larger table."""
    return {CELLS: float(instance.cells_decided())}


ORTOOLS = "ortools (dynamic programming)"
ORTOOLS_MODULE = "ortools.algorithms.python.knapsack_solver"
OWN_LABELS = ("exact", ORTOOLS, "greedy")


def ortools_solver(solver_type: str = "KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER", label: str = ORTOOLS) -> Contender:
    """One of ortools' knapsack solvers: a fresh one loaded with the instance before the clock starts, which
    times `solve` alone."""

    def fresh(instance: Instance) -> Any:
        module = importlib.import_module(ORTOOLS_MODULE)
        solver = module.KnapsackSolver(getattr(module.SolverType, solver_type), "lab")
        solver.init(instance.values, [instance.weights], [instance.capacity])
        return solver

    return lab_clock(
        label, call=lambda solver: solver.solve(), answer=int, fresh=fresh, modules=(ORTOOLS_MODULE,),
        distribution="ortools", floor="x",  # dynamic programming fills every cell of its table
        memory=not_measured("ortools allocates in its C++ library, which neither the lab's count nor tracemalloc sees"),
    )  # fmt: skip


def user_contender(name: str, solve: Callable[[int, list[int], list[int]], tuple[int, Sequence[int]]]) -> Contender:
    """A knapsack solver of your own: (capacity, values, weights) → (value, chosen items). Its answer is the
    value when the items are distinct, fit and are worth it, and must be the optimum."""

    def answer(result: tuple[int, Sequence[int]], instance: Instance) -> object:
        value, chosen = result
        valid = len(set(chosen)) == len(chosen) and all(0 <= item < len(instance.weights) for item in chosen)
        if not valid or sum(instance.weights[i] for i in chosen) > instance.capacity:
            return f"items {list(chosen)[:10]} that are not a selection that fits"
        worth = sum(instance.values[i] for i in chosen)
        return value if worth == value else f"items worth {worth}, not the {value} it says"

    return lab_clock(
        name,
        call=lambda instance: (solve(instance.capacity, list(instance.values), list(instance.weights)), instance),
        answer=lambda result: read_user_result(result[0], lambda returned: answer(returned, result[1])),
        source=USER_SOURCE,
        expects="(value, indices of the chosen items)",
    )


def improved_greedy(instance: Instance, greedy_value: int) -> int:
    """The better of the greedy fill and the most valuable single item that fits on its own."""
    fitting = [v for v, w in zip(instance.values, instance.weights) if w <= instance.capacity]
    return max([greedy_value, *fitting])


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    classes: Sequence[str] = CLASSES,
    items: Sequence[int] | None = None,
    value_range: int | None = None,
    greedy_items: Sequence[int] | None = None,
    into: list[Experiment] | None = None,
    user_functions: Mapping[str, Callable[..., Any]] | None = None,
    solvers: Sequence[str] = SOLVERS,
) -> list[Experiment]:
    """Two experiments: the time of the chosen `solvers` (exact, ortools and `user_functions` against n·W, greedy
    against n) and, where greedy is chosen, its quality. `user_functions` are solvers of your own by name (see
    `user_contender`).

    Every instance draws its weights from 1 to one value range R, so that a series' n·W follows from n alone:
    a solver whose time depends on n apart from n·W (ortools' does) would otherwise scatter between ranges.
    """
    user_functions = checks.own_names("contender", user_functions or {}, OWN_LABELS, "knapsack")
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    value_range = value_range or preset.of("knapsack").knapsack_range
    sizes = tuple(items or preset.of("knapsack").knapsack_items)
    greedy_sizes = tuple(greedy_items or preset.of("knapsack").greedy_items) if "greedy" in solvers else ()
    progress.start("knapsack", (len(sizes) + len(greedy_sizes)) * len(classes) + (len(classes) if greedy_sizes else 0))
    timing = Experiment(
        id="knapsack-time",
        family="knapsack",
        kind="knapsack-time",
        title="0/1 knapsack: exact solver time against n·W, greedy time against n",
        params={"repeats": repeats, "capacity": "half the total weight", "R": value_range},
        notes=[
            f"{ORTOOLS} is loaded with each instance before the lab's clock starts, which times its solve; it must "
            "reach the exact solver's optimum, or the run stops.",
            CLASS_NOTE,
        ],
    )
    experiments = [] if into is None else into
    experiments.append(timing)
    own = {"exact": solver("exact", exact_solver, tally=exact_cells, memory=EXACT_MEMORY), "ortools": ortools_solver()}
    exact = available(
        [
            *(own[name] for name in own if name in solvers),
            *(user_contender(name, solve) for name, solve in (user_functions or {}).items()),
        ],
        timing.notes,
    )

    def case(kind: str, n: int, sweep: str, axis: Callable[[Instance], float]) -> Case:
        def build() -> tuple[Instance, float, Params]:
            instance = make_instance(kind, n, value_range, seeded(seed, f"knapsack-{sweep}", kind, n, value_range))
            return instance, axis(instance), {"n": n, "W": instance.capacity, "R": value_range}

        return Case(kind, n, {}, build, f"knapsack {sweep}, {kind}, n = {n}", {"class": kind})

    Sweep(timing, "n·W", preset.budget_seconds, repeats, progress).run(
        [case(kind, n, "exact", lambda instance: instance.cells) for n in sizes for kind in classes], exact
    )
    greedy = [solver("greedy", greedy_solver, memory=GREEDY_MEMORY)]
    Sweep(timing, "n", preset.budget_seconds, repeats, progress).run(
        [case(kind, n, "greedy", lambda instance: len(instance.weights)) for n in greedy_sizes for kind in classes],
        greedy,
    )
    if greedy_sizes:
        experiments.append(_quality(preset, seed, classes, progress))
    return experiments


def _quality(preset: Preset, seed: int, classes: Sequence[str], progress: Progress) -> Experiment:
    """Greedy value / optimum on many small instances per class, with the improved greedy beside it."""
    experiment = Experiment(
        id="knapsack-quality",
        family="knapsack",
        kind="knapsack-quality",
        title="0/1 knapsack: greedy value over the optimum, per instance class",
        params={
            "items": QUALITY_ITEMS,
            "R": QUALITY_RANGE,
            "instances": preset.of("knapsack").quality_instances,
            "capacity": f"{QUALITY_CAPACITY[0]:g} to {QUALITY_CAPACITY[1]:g} of the total weight",
        },
        notes=["The improved greedy takes the better of the greedy fill and the most valuable item that fits."],
    )
    for kind in classes:
        progress.advance(f"knapsack quality, {kind}")
        series = Series("greedy / optimum", kind, "instance", "ratio", params={"class": kind})
        rng = seeded(seed, "knapsack-quality", kind)
        for index in range(preset.of("knapsack").quality_instances):
            instance = make_instance(kind, QUALITY_ITEMS, QUALITY_RANGE, rng, rng.uniform(*QUALITY_CAPACITY))
            _, optimum, _ = exact_solver(instance.capacity, instance.values, instance.weights)
            _, greedy, _ = greedy_solver(instance.capacity, instance.values, instance.weights)
            counts = {
                "optimum": float(optimum),
                "greedy": float(greedy),
                "improved": float(improved_greedy(instance, greedy)),
            }
            series.points.append(Point(index + 1, [greedy / optimum], {"W": instance.capacity}, counts))
        experiment.series.append(series)
    return experiment


def _checked_user_functions(
    user_functions: Mapping[str, Callable[..., Any]], _: Preset, __: int
) -> dict[str, Callable[..., Any]]:
    return checks.own_names("contender", user_functions, OWN_LABELS, "knapsack")


MEASURE = FamilyMeasure(
    run,
    OWN_LABELS,
    UserFunctionKind(
        "contenders", _checked_user_functions, "takes (capacity, values, weights), returns (value, items)"
    ),
)
