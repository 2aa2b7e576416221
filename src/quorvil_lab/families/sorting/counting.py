"""The comparisons a sort of yours makes, counted by elements that count every comparison made on them."""

from __future__ import annotations

import itertools
from collections.abc import Callable, Iterable
from typing import Any

from quorvil_lab.errors import failure_of_code, raised
from quorvil_lab.measure import Uncountable

REFUSED = "its comparisons cannot be counted"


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


def comparisons(sort: Callable[[list[Any]], Any]) -> Callable[[list[Any]], dict[str, float]]:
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
            raise Uncountable(f"{REFUSED}: on elements that count them it {raised(error)}") from None
        if values is None:
            raise Uncountable(f"{REFUSED}: it returns other elements than those it was given")
        if values != sorted(items):
            raise Uncountable(f"{REFUSED}: it gives another answer on elements that count them")
        return {"comparisons": float(made)}

    return tally
