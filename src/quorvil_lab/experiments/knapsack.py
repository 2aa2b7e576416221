"""0/1 knapsack: the exact solver against n·W, the greedy one against n, and greedy's quality."""

from __future__ import annotations

import random
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from datetime import timedelta
from typing import Any

import quorvil
from quorvil_lab.experiments import seeded
from quorvil_lab.measure import Measurement, Progress, Recorder, Silent, interleave, lab_clock
from quorvil_lab.peers import optional, skipped
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment, Params, Point, Series

exact_solver: Any = quorvil.dynamic_programming.knapsack
greedy_solver: Any = quorvil.greedy.knapsack

CLASSES = ("uncorrelated", "weakly correlated", "strongly correlated", "subset sum")
QUALITY_ITEMS = 40
QUALITY_RANGE = 100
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
        raise ValueError(f"unknown instance class {kind!r}; choose from {', '.join(CLASSES)}")
    return Instance(values, weights, max(1, int(sum(weights) * fill)))


def _solver(solve: Callable[[int, list[int], list[int]], Any], instance: Instance) -> Callable[[], Measurement]:
    # The binding copies the lists into native vectors before the solver's clock starts.
    def run() -> Measurement:
        elapsed, value, _ = solve(instance.capacity, instance.values, instance.weights)
        return elapsed / timedelta(microseconds=1), {"value": float(value)}

    return run


def _ortools(module: Any, instance: Instance) -> Callable[[], Measurement]:
    def run() -> Measurement:
        solver = module.KnapsackSolver(module.SolverType.KNAPSACK_DYNAMIC_PROGRAMMING_SOLVER, "lab")
        solver.init(instance.values, [instance.weights], [instance.capacity])
        elapsed, value = lab_clock(solver.solve)
        return elapsed, {"value": float(value)}

    return run


ORTOOLS = "ortools (dynamic programming)"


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
    ranges: Sequence[int] | None = None,
    greedy_items: Sequence[int] | None = None,
) -> list[Experiment]:
    """Two experiments: solver time (exact and ortools against n·W, greedy against n) and greedy quality."""
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    shapes = sorted(
        ((n, r) for n in (items or preset.knapsack_items) for r in (ranges or preset.knapsack_ranges)),
        key=lambda pair: pair[0] * pair[0] * pair[1],
    )
    greedy_sizes = tuple(greedy_items or preset.greedy_items)
    progress.start("knapsack", (len(shapes) + len(greedy_sizes)) * len(classes) + len(classes))
    ortools = optional("ortools.algorithms.python.knapsack_solver")
    timing = Experiment(
        id="knapsack-time",
        family="knapsack",
        kind="knapsack-time",
        title="0/1 knapsack: exact solver time against n·W, greedy time against n",
        params={"repeats": repeats, "capacity": "half the total weight"},
        notes=[f"{ORTOOLS} is timed by the lab's clock and must reach the exact solver's optimum."],
    )
    if ortools is None:
        timing.notes.append(skipped("ortools"))
    recorder = Recorder(timing, preset.budget_seconds)
    mismatches: list[str] = []
    for n, value_range in shapes:
        for kind in classes:
            progress.advance(f"knapsack exact, {kind}, n = {n}, R = {value_range}")
            instance = make_instance(kind, n, value_range, seeded(seed, "knapsack", kind, n, value_range))
            contenders = {"exact": _solver(exact_solver, instance)}
            if ortools is not None:
                contenders[ORTOOLS] = _ortools(ortools, instance)
            runs = interleave(recorder.contenders(contenders, kind, "n·W", peers=(ORTOOLS,)), repeats)
            values = {label: measured[-1][1]["value"] for label, measured in runs.items()}
            if len(set(values.values())) > 1:
                mismatches.append(f"{kind}, n = {n}, W = {instance.capacity}: {values}")
            params: Params = {"n": n, "W": instance.capacity, "R": value_range}
            for label, measured in runs.items():
                recorder.record(recorder.series(label, kind, "n·W"), instance.cells, measured, params)
    timing.notes.append("Optimum differs: " + "; ".join(mismatches) if mismatches else "ortools reached every optimum.")
    value_range = max(ranges or preset.knapsack_ranges)
    for n in greedy_sizes:
        for kind in classes:
            progress.advance(f"knapsack greedy, {kind}, n = {n}")
            series = recorder.series("greedy", kind, "n")
            if recorder.live(series):
                instance = make_instance(kind, n, value_range, seeded(seed, "knapsack-greedy", kind, n))
                greedy_runs = interleave({"greedy": _solver(greedy_solver, instance)}, repeats)["greedy"]
                recorder.record(series, n, greedy_runs, {"n": n, "W": instance.capacity, "R": value_range})
    return [timing, _quality(preset, seed, classes, progress)]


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
            "instances": preset.quality_instances,
            "capacity": f"{QUALITY_CAPACITY[0]:g} to {QUALITY_CAPACITY[1]:g} of the total weight",
        },
        notes=["The improved greedy takes the better of the greedy fill and the most valuable item that fits."],
    )
    for kind in classes:
        progress.advance(f"knapsack quality, {kind}")
        series = Series("greedy / optimum", kind, "instance", "ratio")
        rng = seeded(seed, "knapsack-quality", kind)
        for index in range(preset.quality_instances):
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
