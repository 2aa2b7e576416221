"""Checks of what a run is asked for, shared by the library and the command line so that both refuse in the
same words."""

from __future__ import annotations

from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any

from quorvil_lab.errors import InputError, InputTypeError
from quorvil_lab.presets import Preset

SEED_LIMIT = 2**32
"""The engines' random generators take a seed of 32 bits."""


def families(chosen: str | Iterable[str], known: Iterable[str]) -> list[str]:
    """The families named, each once in the order given, of those `known`; a single name is one family."""
    known = list(known)
    if not isinstance(chosen, str | Iterable):
        raise InputTypeError(f"families are a family's name or a list of names, not {chosen!r}")
    names = [chosen] if isinstance(chosen, str) else list(chosen)
    for name in names:
        if not isinstance(name, str):
            raise InputTypeError(f"a family is named by a str, not {name!r}")
        if name not in known:
            raise InputError(f"unknown family {name!r}; choose from {', '.join(known)}")
    return list(dict.fromkeys(names))


def preset(chosen: str | Preset, presets: Mapping[str, Preset]) -> Preset:
    """The preset given, or the one of `presets` named."""
    if isinstance(chosen, Preset):
        return chosen
    if not isinstance(chosen, str):
        raise InputTypeError(f"a preset is a Preset or the name of one, not {chosen!r}")
    if chosen not in presets:
        raise InputError(f"unknown preset {chosen!r}; choose from {', '.join(presets)}")
    return presets[chosen]


def _whole(value: object, words: str, fits: Callable[[int], bool], name: str) -> int:
    """`value` as an int that `fits`: an int, or its digits as text from the command line."""
    refusal = f"{name}{': ' if name else ''}must be a whole number {words}, not {value!r}"
    if isinstance(value, bool) or not isinstance(value, int | str):
        raise InputTypeError(refusal)
    try:
        number = int(value)
    except ValueError:
        raise InputError(refusal) from None
    if not fits(number):
        raise InputError(refusal)
    return number


def at_least_one(value: object, name: str = "") -> int:
    return _whole(value, "of 1 or more", lambda number: number >= 1, name)


def seed32(value: object, name: str = "") -> int:
    return _whole(value, f"from 0 to {SEED_LIMIT - 1}", lambda number: 0 <= number < SEED_LIMIT, name)


def contender_family(families: Iterable[str], option: str, takers: Sequence[str]) -> str:
    """The one family of `takers` (those that take contenders of yours) that they join: what they take differs
    by family."""
    chosen = [family for family in families if family in takers]
    if len(chosen) != 1:
        raise InputError(f"{option} needs exactly one family of {', '.join(takers)}: what it takes differs by family")
    return chosen[0]


def own_names(kind: str, mine: Mapping[str, Any], taken: Iterable[str], family: str) -> dict[str, Any]:
    """Functions of yours by name; a name the family's own already uses would mix the two in one series."""
    taken = set(taken)
    for name, function in mine.items():
        if not isinstance(name, str):
            raise InputTypeError(f"a {kind} of yours is named by a str, not {name!r}")
        if name in taken:
            raise InputError(f"{kind} name {name!r} clashes with {family}'s own {name!r}; choose another name")
        if not callable(function):
            raise InputTypeError(f"{kind} {name!r} is {function!r}, not a function")
    return dict(mine)
