"""Quicksort: every container class × every pivot strategy × input shapes, over log-spaced sizes."""

from __future__ import annotations

import functools
import importlib
import itertools
import math
import random
import string
from array import array
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass, replace
from typing import Any

import quorvil
from quorvil_lab import _trace, checks
from quorvil_lab.errors import InputError, failure_of_code, raised
from quorvil_lab.families.sorting.model import SHAPES as SHAPES  # where scripts and scenes find them
from quorvil_lab.families.sorting.model import STRATEGIES as STRATEGIES
from quorvil_lab.measure import (
    USER_SOURCE,
    Case,
    Contender,
    CountBudget,
    FamilyMeasure,
    Memory,
    Progress,
    Silent,
    Sweep,
    Uncountable,
    UserFunctionKind,
    available,
    counted_by_engine,
    lab_clock,
    own_clock,
    read_user_result,
    seeded,
    traced,
)
from quorvil_lab.presets import Preset
from quorvil_lab.results import Experiment, Params

sorting: Any = quorvil.sorting

SHAPE_NOTES = (
    "Input shapes: random; sorted; reversed; few distinct (4 values drawn at random, so long runs of equal "
    "elements); organ pipe (the first half ascending, the second descending).",
    "Elements equal to the pivot all go to its right, so runs of equal elements cost quadratic time with every "
    "strategy.",
)
CONTAINER_NOTES = {
    "str": (
        "A str is sorted by its bytes, drawn from 62 letters and digits (4 for few distinct): every input is "
        "a few long runs of equal bytes. On sorted input FIRST peels one byte per partition (n²/2 steps), "
        "LAST one run of equal bytes per partition (62 passes over n) and then each run by itself (n²/124 in "
        "all), which overtakes the passes only from n ≈ 8000: over a short range LAST reads as n log n. "
        "Its engine sorts a copy and shows only its time, so its output is not checked.",
    ),
}
COUNTED_PER_N_LOG_N = 3
"""Counting goes on past the time budget's cut up to this many comparisons per n log₂ n at the preset's largest
size: a sort of n log n comparisons is counted at every size, a quadratic one at the sizes that take no longer."""
COUNT_SECONDS_PER_BUDGET = 100
"""A series is counted no further once counting one input took this many time budgets: a sort whose work is not
in its comparisons."""
NUMPY_SORT = "numpy.sort"
LIST_SORT = "sorted()"
OWN_LABELS = (*STRATEGIES, NUMPY_SORT, LIST_SORT)


@dataclass(frozen=True)
class Container:
    """A quicksort class with how to build and copy what it sorts, and how to draw `size` of its elements: any
    value, or one of a few."""

    name: str
    engine: Any
    build: Callable[[list[Any]], Any]
    copy: Callable[[Any], Any]
    draw_any: Callable[[random.Random, int], list[Any]]
    draw_few: Callable[[random.Random, int], list[Any]]
    numpy_dtype: str


# Elements are drawn in bulk from random bytes where the type allows: drawing them one by one took longer than
# sorting them.
def _random_ints(rng: random.Random, size: int) -> list[int]:
    return array("i", rng.randbytes(4 * size)).tolist()


def _random_floats(rng: random.Random, size: int) -> list[float]:
    """Floats in ±1e6 that vector_float holds exactly (C floats), so that every contender sorts the same numbers."""
    return array("f", [(u / 2**31 - 1) * 1e6 for u in array("I", rng.randbytes(4 * size))]).tolist()


@functools.cache
def _byte_letters(alphabet: str) -> tuple[bytes, bytes]:
    """A table mapping a byte to a letter of the alphabet, and the bytes to drop first: those at or above the
    largest multiple of its length, so that every letter is equally likely."""
    usable = 256 - 256 % len(alphabet)
    table = bytes(ord(alphabet[b % len(alphabet)]) for b in range(usable)) + bytes(256 - usable)
    return table, bytes(range(usable, 256))


def _letters(rng: random.Random, alphabet: str, count: int) -> str:
    table, dropped = _byte_letters(alphabet)
    text = b""
    while len(text) < count:
        text += rng.randbytes(count - len(text) + count // 4 + 16).translate(table, dropped)
    return text[:count].decode("ascii")


def _random_words(rng: random.Random, size: int) -> list[str]:
    letters = _letters(rng, string.ascii_lowercase, 8 * size)
    return [letters[k : k + 8] for k in range(0, 8 * size, 8)]


def _few_ints(rng: random.Random, size: int) -> list[int]:
    return [byte & 3 for byte in rng.randbytes(size)]


def _few_letters(rng: random.Random, size: int) -> list[str]:
    return list(_letters(rng, "abcd", size))


# quicksort_string sorts the bytes of a str, which is immutable and copied by the binding before
# the clock starts; the vectors are copied by their native copy constructor.
CONTAINERS: dict[str, Container] = {
    c.name: c
    for c in (
        Container("vector_int", sorting.quicksort_int, sorting.vector_int, sorting.vector_int,
                  _random_ints, _few_ints, "int32"),
        Container("vector_float", sorting.quicksort_float, sorting.vector_float, sorting.vector_float,
                  _random_floats, lambda rng, size: [float(v) for v in _few_ints(rng, size)], "float32"),
        Container("vector_string", sorting.quicksort_vec_string, sorting.vector_string, sorting.vector_string,
                  _random_words, _few_letters, "str"),
        Container("str", sorting.quicksort_string, "".join, lambda text: text,
                  lambda rng, size: list(_letters(rng, string.ascii_letters + string.digits, size)), _few_letters,
                  "uint8"),
    )
}  # fmt: skip


def make_input(container: Container, shape: str, size: int, rng: random.Random) -> list[Any]:
    """The elements of one input: random, sorted, reversed, few distinct (4 values) or organ pipe."""
    if shape == "few distinct":
        return container.draw_few(rng, size)
    items = container.draw_any(rng, size)
    if shape == "sorted":
        return sorted(items)
    if shape == "reversed":
        return sorted(items, reverse=True)
    if shape == "organ pipe":
        half = size // 2
        return sorted(items[:half]) + sorted(items[half:], reverse=True)
    if shape == "random":
        return items
    raise InputError(f"unknown input shape {shape!r}; choose from {', '.join(SHAPES)}")


def _engine_input(container: Container, items: list[Any]) -> Any:
    """The elements as the lab's build of the engine takes them: a str's engine sorts the bytes of one string."""
    return "".join(items) if container.name == "str" else items


def comparisons(container: Container, strategy: str) -> Callable[[list[Any]], dict[str, float]]:
    """The comparisons the same engine makes on the elements, counted by the lab's instrumented build;
    MEDIAN_OF_THREE draws its positions from a fixed seed."""
    number = sorting.pivot.__members__[strategy].value
    return lambda items: {"comparisons": _trace.comparisons(container.name, _engine_input(container, items), number, 0)}


ENGINE_MEMORY = "counted exactly in the lab's build of the same engine: the bytes it asks operator new for while it"
VECTOR_MEMORY = f"{ENGINE_MEMORY} sorts a native vector in place"
MEMORY = {
    "str": (f"{ENGINE_MEMORY} sorts the copy of the str's bytes that the binding hands it, the copy included", "x"),
    "vector_string": (
        f"{VECTOR_MEMORY}; a pivot of more than 15 bytes would be copied by the C++ library's own string code, which "
        "the count does not reach, but the words here are 8 bytes at most and live inside their strings",
        "1",
    ),
}


def engine_memory(container: Container, strategy: str) -> Memory:
    """What the engine allocates while it sorts the elements, counted by the lab's build of it."""
    number = sorting.pivot.__members__[strategy].value
    how, floor = MEMORY.get(container.name, (VECTOR_MEMORY, "1"))
    return counted_by_engine(
        lambda items: _trace.sort_peak_bytes(container.name, _engine_input(container, items), number, 0), how, floor
    )


def quicksort(container: Container, strategy: str) -> Contender:
    """quorvil's quicksort with one pivot strategy, on a fresh native copy of the input for every run."""
    engine = container.engine(sorting.pivot.__members__[strategy])
    return own_clock(
        strategy,
        call=lambda fresh: (engine.sort(fresh), fresh),
        seconds=lambda result: result[0].total_seconds(),
        # A str's engine sorts a copy and shows only its time: there is no output to check. The vector itself is the
        # answer: it equals a list of the same elements natively, where listing it would cost a Python call each.
        answer=(lambda result: None) if container.name == "str" else (lambda result: result[1]),
        prepare=container.build,
        fresh=container.copy,
        tally=comparisons(container, strategy),
        memory=engine_memory(container, strategy),
        params={"strategy": strategy},
        ceiling="x2",  # each element meets at most n pivots: a quicksort does no more than n² work
    )


def numpy_sort(container: Container) -> Contender:
    """numpy's sort of the same elements as an array of the container's element type (bytes, for a str)."""

    def prepare(items: list[Any]) -> Any:
        np = importlib.import_module("numpy")
        if container.name == "str":
            return np.frombuffer("".join(items).encode(), dtype=np.uint8)
        return np.array(items, dtype=container.numpy_dtype)

    return lab_clock(
        NUMPY_SORT,
        call=lambda array: array.sort() or array,
        answer=(lambda array: None) if container.name == "str" else (lambda array: array.tolist()),
        prepare=prepare,
        fresh=lambda array: array.copy(),
        modules=("numpy",),
        memory=traced(
            "tracemalloc around one untimed call of numpy.sort on the array: the sorted copy it returns (the timed "
            "call sorts in place a copy made before the clock starts)",
            lambda array: importlib.import_module("numpy").sort(array),
            floor="x",
        ),
    )


def list_comparisons(items: list[Any]) -> dict[str, float]:
    """The comparisons list.sort makes on the elements, counted by elements that count their own."""
    return {"comparisons": float(_trace.list_sort_comparisons(items))}


def list_sort() -> Contender:
    """list.sort on a fresh copy of the elements."""
    return lab_clock(
        LIST_SORT, call=lambda items: items.sort() or items, answer=list, fresh=list, tally=list_comparisons,
        memory=traced(
            "tracemalloc around one untimed call of sorted() on the elements: the new list it returns and its merge "
            "buffer, which never holds more than half as many references, so that its memory is judged no faster "
            "than n (the timed call sorts in place a copy made before the clock starts)",
            sorted, ceiling="x",
        ),
    )  # fmt: skip


# Sorts of yours are counted by elements that count every comparison made on them.
UNCOUNTED = "its comparisons cannot be counted"


class Counted:
    """An element that compares as its value does, counting each comparison made on it (any of the six operators,
    against another such element or a plain value) into the count of the sort it was made for.

    It is no number and no str: a sort that does arithmetic on its elements, checks their type or converts them
    to a numpy array fails on it, and is judged on its time instead. Each comparison costs a Python call, 0.1 to
    0.2 µs more than its value's: counting a pure-Python sort takes two or three times as long as running it.
    """

    __slots__ = ("value", "tick")

    def __init__(self, value: Any, tick: Callable[[], object]) -> None:
        self.value = value
        self.tick = tick

    def __lt__(self, other: object) -> Any:
        self.tick()
        return self.value < (other.value if type(other) is Counted else other)

    def __le__(self, other: object) -> Any:
        self.tick()
        return self.value <= (other.value if type(other) is Counted else other)

    def __gt__(self, other: object) -> Any:
        self.tick()
        return self.value > (other.value if type(other) is Counted else other)

    def __ge__(self, other: object) -> Any:
        self.tick()
        return self.value >= (other.value if type(other) is Counted else other)

    def __eq__(self, other: object) -> Any:
        self.tick()
        return self.value == (other.value if type(other) is Counted else other)

    def __ne__(self, other: object) -> Any:
        self.tick()
        return self.value != (other.value if type(other) is Counted else other)

    def __hash__(self) -> int:
        return hash(self.value)

    def __repr__(self) -> str:
        return f"Counted({self.value!r})"

    def __array__(self, *_: object, **__: object) -> Any:
        # numpy would make an array of objects and sort it by other code than the array of numbers it times.
        raise TypeError("they do not convert to a numpy array")


def _values(returned: Iterable[Any]) -> list[Any] | None:
    """The values of the elements a sort returned; None where it returned others than it was given."""
    elements = list(returned)
    return [element.value for element in elements] if all(type(e) is Counted for e in elements) else None


def comparisons_of(sort: Callable[[list[Any]], Any]) -> Callable[[list[Any]], dict[str, float]]:
    """A tally of `sort`: the comparisons it makes on the elements, once, on a fresh list of Counted elements; it
    raises Uncountable where the sort fails on them or answers otherwise."""

    def tally(items: list[Any]) -> dict[str, float]:
        counter = itertools.count()
        elements = [Counted(value, counter.__next__) for value in items]
        try:
            returned = sort(elements)
            made = next(counter)
            values = _values(elements if returned is None else returned)
        except BaseException as error:
            if not failure_of_code(error):
                raise
            raise Uncountable(f"{UNCOUNTED}: on elements that count them it {raised(error)}") from None
        if values is None:
            raise Uncountable(f"{UNCOUNTED}: it returns other elements than those it was given")
        if values != sorted(items):
            raise Uncountable(f"{UNCOUNTED}: it gives another answer on elements that count them")
        return {"comparisons": float(made)}

    return tally


def user_contender(name: str, sort: Callable[[list[Any]], list[Any] | None]) -> Contender:
    """A sort of your own: it takes a list and returns it sorted, or sorts it in place and returns None. It gets
    a fresh list of the elements (the characters, for a str) on every timed run, and must agree with sorted().
    Once more, untimed, it gets a list of elements that count the comparisons made on them (see Counted), each
    comparing as its value does: its verdict is judged on their count."""
    return lab_clock(
        name,
        call=lambda items: (sort(items), items),
        answer=lambda result: read_user_result(
            result[0], lambda returned: list(result[1] if returned is None else returned)
        ),
        fresh=list,
        source=USER_SOURCE,
        expects="the list sorted, or None after sorting it in place",
        tally=comparisons_of(sort),
    )


def contenders(
    container: Container,
    strategies: Sequence[str] = STRATEGIES,
    user_functions: Mapping[str, Callable[..., Any]] | None = None,
) -> list[Contender]:
    """Every pivot strategy, then the peers, then yours: the order of the series in tables and plots."""
    own = [quicksort(container, strategy) for strategy in strategies]
    every = (
        own
        + [numpy_sort(container), list_sort()]
        + [user_contender(name, sort) for name, sort in (user_functions or {}).items()]
    )
    return [replace(contender, floor="x") for contender in every]  # a sort reads every element: nothing below n


def count_budget(sizes: Sequence[int], preset: Preset) -> CountBudget:
    largest = max(sizes)
    return CountBudget(
        COUNTED_PER_N_LOG_N * largest * math.log2(largest), COUNT_SECONDS_PER_BUDGET * preset.budget_seconds
    )


def cases(container: Container, seed: int, sizes: Sequence[int], shapes: Sequence[str]) -> list[Case]:
    def build(shape: str, size: int) -> Callable[[], tuple[Any, float, Params]]:
        return lambda: (
            make_input(container, shape, size, seeded(seed, "sorting", container.name, shape, size)),
            size,
            {"n": size},
        )

    return [
        Case(shape, size, {"n": size}, build(shape, size), f"sorting {container.name}, {shape}, n = {size}",
             {"container": container.name, "shape": shape})
        for size in sizes
        for shape in shapes
    ]  # fmt: skip


def run(
    preset: Preset,
    seed: int,
    repeats: int | None = None,
    progress: Progress | None = None,
    containers: Sequence[str] = tuple(CONTAINERS),
    shapes: Sequence[str] = SHAPES,
    strategies: Sequence[str] = STRATEGIES,
    sizes: Sequence[int] | None = None,
    into: list[Experiment] | None = None,
    user_functions: Mapping[str, Callable[..., Any]] | None = None,
) -> list[Experiment]:
    """One experiment per container class: time against n for each strategy and shape, with peers and `user_functions`,
    sorts of your own by name (see `user_contender`).

    Sizes default to the preset's; `containers`, `shapes` and `strategies` narrow the run. Experiments are
    added to `into` as they start, so that an interrupted run keeps what it measured.
    """
    user_functions = checks.own_names("contender", user_functions or {}, OWN_LABELS, "sorting")
    repeats = repeats or preset.repeats
    progress = progress or Silent()
    sizes = tuple(sizes or preset.of("sorting").sort_sizes)
    experiments = [] if into is None else into
    progress.start("sorting", len(containers) * len(sizes) * len(shapes))
    for name in containers:
        container = CONTAINERS[name]
        experiment = Experiment(
            id=f"sorting-{name}",
            family="sorting",
            kind="sorting",
            title=f"Quicksort of {name}: time against n by pivot strategy and input shape",
            params={"container": name, "repeats": repeats},
            notes=[f"{NUMPY_SORT} and {LIST_SORT} (list.sort on a fresh copy) are timed by the lab's clock.",
                   *SHAPE_NOTES, *CONTAINER_NOTES.get(name, ())],
        )  # fmt: skip
        experiments.append(experiment)
        usable = available(contenders(container, strategies, user_functions), experiment.notes)
        Sweep(experiment, "n", preset.budget_seconds, repeats, progress, count_budget(sizes, preset)).run(
            cases(container, seed, sizes, shapes), usable
        )
    return experiments


def _checked_user_functions(
    user_functions: Mapping[str, Callable[..., Any]], _: Preset, __: int
) -> dict[str, Callable[..., Any]]:
    return checks.own_names("contender", user_functions, OWN_LABELS, "sorting")


MEASURE = FamilyMeasure(
    run,
    OWN_LABELS,
    UserFunctionKind("contenders", _checked_user_functions, "takes a list, returns it sorted or sorts it in place"),
)
