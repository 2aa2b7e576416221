"""The four pivot strategies of quicksort side by side on every container type and input shape."""

import random
import string
from collections.abc import Callable
from datetime import timedelta
from typing import Any, Protocol

import quorvil
from table import microseconds, print_table

sorting = quorvil.sorting

# FIRST and LAST split sorted and reversed input one element at a time, and every strategy sends the
# elements equal to the pivot to one side, so those inputs cost time quadratic in their size.
SIZES = [1_000, 5_000]
STRATEGIES = list(sorting.pivot.__members__.values())


class Engine(Protocol):
    """A quicksort engine: sorts its container (a str's bytes in a copy) and returns the time taken."""

    def sort(self, items: Any, /) -> timedelta: ...


Element = Callable[[random.Random], Any]

# name: (quicksort class, fresh container from a list of elements, random element, one of few elements)
CONTAINERS: dict[str, tuple[Callable[[quorvil.sorting.pivot], Engine], Callable[[list[Any]], Any], Element, Element]] = {
    "vector_int": (sorting.quicksort_int, sorting.vector_int,
                   lambda rng: rng.randint(-(2**31), 2**31 - 1), lambda rng: rng.randint(0, 3)),
    "vector_float": (sorting.quicksort_float, sorting.vector_float,
                     lambda rng: rng.uniform(-1e6, 1e6), lambda rng: float(rng.randint(0, 3))),
    "vector_string": (sorting.quicksort_vec_string, sorting.vector_string,
                      lambda rng: "".join(rng.choices(string.ascii_lowercase, k=8)), lambda rng: rng.choice("abcd")),
    "str": (sorting.quicksort_string, "".join,
            lambda rng: rng.choice(string.printable), lambda rng: rng.choice("abcd")),
}


def inputs(rng: random.Random, size: int, any_element: Element, few_element: Element) -> dict[str, list[Any]]:
    randoms = [any_element(rng) for _ in range(size)]
    return {
        "random": randoms,
        "sorted": sorted(randoms),
        "reversed": sorted(randoms, reverse=True),
        "few distinct": [few_element(rng) for _ in range(size)],
    }


def report(rng: random.Random) -> None:
    for name, (engine_type, make, any_element, few_element) in CONTAINERS.items():
        rows: list[tuple[object, ...]] = []
        for size in SIZES:
            for shape, items in inputs(rng, size, any_element, few_element).items():
                # Each strategy gets its own copy, made before the clock starts.
                times = [microseconds(engine_type(strategy).sort(make(items))) for strategy in STRATEGIES]
                rows.append((shape, size, *times))
        print_table(
            f"quicksort of {name}: microseconds per pivot strategy",
            ["input", "size", *(f"{strategy.name} us" for strategy in STRATEGIES)],
            rows,
        )
