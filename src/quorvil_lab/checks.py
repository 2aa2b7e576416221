"""Checks of what a run is asked for, shared by the library and the command line so that both refuse in the
same words."""

from __future__ import annotations

import argparse
import math
import os
import tempfile
from collections.abc import Callable, Iterable, Mapping, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, Any

from quorvil_lab.errors import InputError, InputTypeError
from quorvil_lab.presets import Preset

if TYPE_CHECKING:
    from quorvil_lab.family import Families, Family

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


def preset(chosen: str | Preset, presets: Mapping[str, Preset], families: Families) -> Preset:
    """The preset of `presets` named, or a Preset of yours whose every value a run of `families` can measure with
    and save."""
    if isinstance(chosen, str) and chosen in presets:
        chosen = presets[chosen]
    elif isinstance(chosen, str):
        raise InputError(f"unknown preset {chosen!r}; choose from {', '.join(presets)}")
    elif not isinstance(chosen, Preset):
        raise InputTypeError(f"a preset is a Preset or the name of one, not {chosen!r}")
    for field in ("name", "description"):
        if not isinstance(getattr(chosen, field), str):
            raise InputTypeError(f"preset {field}: must be text, not {getattr(chosen, field)!r}")
    at_least_one(chosen.repeats, "preset repeats")
    # A results file holds finite numbers alone: a budget of infinity would measure a run no one could reload.
    _real(chosen.budget_seconds, "a finite number of 0 or more", lambda budget: 0 <= budget < math.inf,
          "preset budget_seconds")  # fmt: skip
    if not isinstance(chosen.sizes, Mapping):
        raise InputTypeError(
            f"preset sizes: must be a mapping of each family's name to its fields, not {chosen.sizes!r}"
        )
    for family in families.values():
        _family_sizes(chosen, family)
    return chosen


def _family_sizes(chosen: Preset, family: Family) -> None:
    """The family's fields of the preset: every one it declares, each of its kind, and measurable together."""
    sizes = chosen.sizes.get(family.name)
    if not isinstance(sizes, Mapping):
        raise InputError(f"preset sizes: no fields for the family {family.name!r}, not {sizes!r}")
    declared = family.model.presets.get("quick", {})
    missing, unknown = (
        [name for name in declared if name not in sizes],
        [name for name in sizes if name not in declared],
    )
    if missing or unknown:
        said = [f"missing {', '.join(missing)}"] if missing else []
        said += [f"unexpected {', '.join(map(str, unknown))}"] if unknown else []
        raise InputError(f"preset sizes of {family.name}: {'; '.join(said)}")
    for name, value in sizes.items():
        _size_field(f"preset {name}", value, name in family.model.fractions, isinstance(declared[name], Sequence))
    refusal = family.model.refusal(sizes)
    if refusal:
        raise InputError(refusal)


def _size_field(name: str, value: object, fraction: bool, listed: bool) -> None:
    """A preset's field of a family: a whole number of 1 or more, or a list of them (of sizes); a `fraction`
    (a load factor) lies above 0 and below 1."""
    if not listed:
        at_least_one(value, name)
        return
    if isinstance(value, str) or not isinstance(value, Sequence) or not value:
        raise InputTypeError(f"{name}: must be a list of {'fractions' if fraction else 'sizes'}, not {value!r}")
    for element in value:
        if fraction:
            _real(element, "fractions above 0 and below 1", lambda share: 0 < share < 1, name)
        else:
            at_least_one(element, name)


def _real(value: object, words: str, fits: Callable[[float], bool], name: str) -> None:
    """Refuses `value` unless it is a number (an int or a float) that `fits`: NaN fits no bounds."""
    refusal = f"{name}: must be {words}, not {value!r}"
    if isinstance(value, bool) or not isinstance(value, int | float):
        raise InputTypeError(refusal)
    if not fits(value):
        raise InputError(refusal)


class Typed(str):
    """An option's text as typed on the command line, which the checks read as the number it spells; the library
    is handed numbers, and text there is refused."""


def _whole(value: object, words: str, fits: Callable[[int], bool], name: str) -> int:
    """`value` if it is an int that `fits`, or Typed text that spells one."""
    refusal = f"{name}{': ' if name else ''}must be a whole number{words}, not {value!r}"
    number = value
    if isinstance(value, Typed):
        try:
            number = int(value)
        except ValueError:
            raise InputError(refusal) from None
    if isinstance(number, bool) or not isinstance(number, int):
        raise InputTypeError(refusal)
    if not fits(number):
        raise InputError(refusal)
    return number


def option(check: Callable[[object], int]) -> Callable[[str], int]:
    """The reader of a command-line option's number, refusing it in the library's words (argparse adds the
    option's name)."""

    def read(text: str) -> int:
        try:
            return check(Typed(text))
        except InputError as error:
            raise argparse.ArgumentTypeError(str(error)) from None

    return read


def whole(value: object, name: str = "") -> int:
    return _whole(value, "", lambda _: True, name)


def at_least_one(value: object, name: str = "") -> int:
    return _whole(value, " of 1 or more", lambda number: number >= 1, name)


def seed32(value: object, name: str = "") -> int:
    return _whole(value, f" from 0 to {SEED_LIMIT - 1}", lambda number: 0 <= number < SEED_LIMIT, name)


def of_type[Wanted](value: object, kind: type[Wanted], what: str) -> Wanted:
    """`value` if it is a `kind`: what the library is handed by the wrong name fails here, not deep inside."""
    if not isinstance(value, kind):
        raise InputTypeError(f"{what} must be {kind.__name__}, not {type(value).__name__}")
    return value


def path(value: object, what: str) -> Path:
    """A path given as a Path, as text or as any os.PathLike."""
    if not isinstance(value, str | os.PathLike):
        raise InputTypeError(f"{what} must be a path, not {value!r}")
    return Path(value)


def writable_folder(value: object, what: str) -> Path:
    """A folder to write into, created if needed; refused if it is a file or cannot be written, before any time
    is spent measuring or drawing."""
    folder = path(value, what)
    if folder.exists() and not folder.is_dir():
        raise InputError(f"{what} {folder} is a file, not a folder")
    try:
        folder.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        raise InputError(f"{what} {folder} cannot be written: {error.strerror or error}") from None
    return folder


def contender_family(families: Iterable[str], option: str, takers: Sequence[str]) -> str:
    """The one family of `takers` (those that take contenders of yours) that they join: what they take differs
    by family."""
    chosen = [family for family in families if family in takers]
    if len(chosen) != 1:
        raise InputError(f"{option} needs exactly one family of {', '.join(takers)}: what it takes differs by family")
    return chosen[0]


def functions(kind: str, given: object) -> dict[str, Any]:
    """Functions of yours, a mapping of each name to its function."""
    if not isinstance(given, Mapping):
        raise InputTypeError(f"{kind} functions of yours must be a mapping of names to functions, not {given!r}")
    for name, function in given.items():
        if not isinstance(name, str):
            raise InputTypeError(f"a {kind} of yours is named by a str, not {name!r}")
        if not callable(function):
            raise InputTypeError(f"{kind} {name!r} is {function!r}, not a function")
    return dict(given)


def own_names(kind: str, given: Mapping[str, Any], taken: Iterable[str], family: str) -> dict[str, Any]:
    """Functions of yours by name; a name the family's own already uses would mix the two in one series."""
    named = functions(kind, given)
    taken = set(taken)
    for name in named:
        if name in taken:
            raise InputError(f"{kind} name {name!r} clashes with {family}'s own {name!r}; choose another name")
    return named
