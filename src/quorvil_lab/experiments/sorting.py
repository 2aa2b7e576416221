"""Quicksort: every container class × every pivot strategy × input shapes, over log-spaced sizes."""

from __future__ import annotations

import random
import string
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from datetime import timedelta
from typing import Any

import quorvil
from quorvil_lab.experiments import seeded
from quorvil_lab.measure import Measurement, Progress, Recorder, Silent, interleave, lab_clock
from quorvil_lab.peers import optional, skipped
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment

sorting: Any = quorvil.sorting

STRATEGIES: tuple[str, ...] = tuple(sorting.pivot.__members__)
SHAPES = ("random", "sorted", "reversed", "few distinct", "organ pipe")
NUMPY_SORT = "numpy.sort"
LIST_SORT = "sorted()"


def microseconds(elapsed: timedelta) -> float:
    return elapsed / timedelta(microseconds=1)


@dataclass(frozen=True)
class Container:
    """A quicksort class with how to build, copy and draw the elements of what it sorts."""

    name: str
    engine: Any
    build: Callable[[list[Any]], Any]
    copy: Callable[[Any], Any]
    any_element: Callable[[random.Random], Any]
    few_element: Callable[[random.Random], Any]
    numpy_dtype: str


def _random_word(rng: random.Random) -> str:
    return "".join(rng.choices(string.ascii_lowercase, k=8))


# quicksort_string sorts the bytes of a str, which is immutable and copied by the binding before
# the clock starts; the vectors are copied by their native copy constructor.
CONTAINERS: dict[str, Container] = {
    c.name: c
    for c in (
        Container("vector_int", sorting.quicksort_int, sorting.vector_int, sorting.vector_int,
                  lambda rng: rng.randint(-(2**31), 2**31 - 1), lambda rng: rng.randint(0, 3), "int32"),
        Container("vector_float", sorting.quicksort_float, sorting.vector_float, sorting.vector_float,
                  lambda rng: rng.uniform(-1e6, 1e6), lambda rng: float(rng.randint(0, 3)), "float32"),
        Container("vector_string", sorting.quicksort_vec_string, sorting.vector_string, sorting.vector_string,
                  _random_word, lambda rng: rng.choice("abcd"), "str"),
        Container("str", sorting.quicksort_string, "".join, lambda text: text,
                  lambda rng: rng.choice(string.ascii_letters + string.digits), lambda rng: rng.choice("abcd"),
                  "uint8"),
    )
}  # fmt: skip


def make_input(container: Container, shape: str, size: int, rng: random.Random) -> list[Any]:
    """The elements of one input: random, sorted, reversed, few distinct (4 values) or organ pipe."""
    if shape == "few distinct":
        return [container.few_element(rng) for _ in range(size)]
    items = [container.any_element(rng) for _ in range(size)]
    if shape == "sorted":
        return sorted(items)
    if shape == "reversed":
        return sorted(items, reverse=True)
    if shape == "organ pipe":
        half = size // 2
        return sorted(items[:half]) + sorted(items[half:], reverse=True)
    if shape == "random":
        return items
    raise ValueError(f"unknown input shape {shape!r}; choose from {', '.join(SHAPES)}")


def _quicksort(container: Container, strategy: str, base: Any) -> Callable[[], Measurement]:
    engine = container.engine(sorting.pivot.__members__[strategy])

    def run() -> Measurement:
        fresh = container.copy(base)
        return microseconds(engine.sort(fresh)), {}

    return run


def _peers(container: Container, items: list[Any], np: Any) -> dict[str, Callable[[], Measurement]]:
    runs: dict[str, Callable[[], Measurement]] = {}
    if np is not None:
        text = "".join(items).encode() if container.name == "str" else None
        array = (
            np.frombuffer(text, dtype=np.uint8) if text is not None else np.array(items, dtype=container.numpy_dtype)
        )

        def numpy_sort() -> Measurement:
            fresh = array.copy()
            return lab_clock(fresh.sort)[0], {}

        runs[NUMPY_SORT] = numpy_sort

    def list_sort() -> Measurement:
        fresh = list(items)
        return lab_clock(fresh.sort)[0], {}

    runs[LIST_SORT] = list_sort
    return runs


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    containers: Sequence[str] = tuple(CONTAINERS),
    shapes: Sequence[str] = SHAPES,
    strategies: Sequence[str] = STRATEGIES,
    sizes: Sequence[int] | None = None,
) -> list[Experiment]:
    """One experiment per container class: time against n for each strategy and shape, with peers.

    Sizes default to the preset's; `containers`, `shapes` and `strategies` narrow the run.
    """
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    sizes = tuple(sizes or preset.sort_sizes)
    np = optional("numpy")
    progress.start("sorting", len(containers) * len(sizes) * len(shapes))
    experiments = []
    for name in containers:
        container = CONTAINERS[name]
        experiment = Experiment(
            id=f"sorting-{name}",
            family="sorting",
            kind="sorting",
            title=f"Quicksort of {name}: time against n by pivot strategy and input shape",
            params={"container": name, "repeats": repeats},
            notes=[f"{NUMPY_SORT} and {LIST_SORT} (list.sort on a fresh copy) are timed by the lab's clock."],
        )
        if np is None:
            experiment.notes.append(skipped("numpy"))
        recorder = Recorder(experiment, preset.budget_seconds)
        for size in sizes:
            for shape in shapes:
                progress.advance(f"sorting {name}, {shape}, n = {size}")
                items = make_input(container, shape, size, seeded(seed, "sorting", name, shape, size))
                base = container.build(items)
                quicksorts = {strategy: _quicksort(container, strategy, base) for strategy in strategies}
                contenders = recorder.contenders(
                    quicksorts | _peers(container, items, np), shape, "n", peers=(NUMPY_SORT, LIST_SORT)
                )
                for label, runs in interleave(contenders, repeats).items():
                    recorder.record(recorder.series(label, shape, "n"), size, runs, {"n": size})
        experiments.append(experiment)
    return experiments
