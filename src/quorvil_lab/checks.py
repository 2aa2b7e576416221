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
from quorvil_lab.kinds import doubling
from quorvil_lab.presets import Preset

if TYPE_CHECKING:
    from quorvil_lab.family import Families, Family
    from quorvil_lab.kinds import Filter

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


def option[Value](check: Callable[[object], Value]) -> Callable[[str], Value]:
    """The reader of a command-line option's value, refusing it in the library's words (argparse adds the
    option's name)."""

    def read(text: str) -> Value:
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


SIZES_WORDS = "A..B (doubling from A up to B) or a list a,b,c of whole numbers of 1 or more"


def sizes(value: object, name: str = "") -> tuple[int, ...]:
    """Sizes asked of a run, smallest first and each once: text "A..B" (A, 2A, 4A, … up to B) or "a,b,c", or a
    list of whole numbers; each 1 or more."""
    prefix = f"{name}: " if name else ""
    refusal = f"{prefix}must be {SIZES_WORDS}, not {value!r}"
    if isinstance(value, str):
        low, dots, high = value.partition("..")
        try:
            given = [int(part) for part in ((low, high) if dots else value.split(","))]
        except ValueError:
            raise InputError(refusal) from None
        if dots and given[0] > given[1]:
            raise InputError(f"{prefix}{value!r} runs backwards: in A..B, A is at most B")
        if min(given) < 1:
            raise InputError(refusal)
        return doubling(given[0], given[1]) if dots else tuple(sorted(set(given)))
    if not isinstance(value, Sequence) or not all(type(size) is int for size in value):
        raise InputTypeError(refusal)
    if not value or min(value) < 1:
        raise InputError(refusal)
    return tuple(sorted(set(value)))


def budget(value: object, name: str = "") -> float:
    """Seconds a call may take before its series stops growing: a finite number above 0 (text, on the command
    line)."""
    refusal = f"{name}{': ' if name else ''}must be a number of seconds above 0, not {value!r}"
    seconds = value
    if isinstance(value, Typed):
        try:
            seconds = float(value)
        except ValueError:
            raise InputError(refusal) from None
    if isinstance(seconds, bool) or not isinstance(seconds, int | float):
        raise InputTypeError(refusal)
    if not 0 < seconds < math.inf:
        raise InputError(refusal)
    return float(seconds)


def filters_of(families: Families) -> dict[str, list[tuple[str, Filter]]]:
    """The filters `families` declare, by keyword, each with the family that declares it."""
    found: dict[str, list[tuple[str, Filter]]] = {}
    for name, family in families.items():
        for declared in family.model.filters:
            found.setdefault(declared.keyword, []).append((name, declared))
    return found


def family_filters(
    families: Families, known: Families, filters: Mapping[str, object], from_command_line: bool = False
) -> dict[str, dict[str, tuple[str, ...]]]:
    """The filters given (by keyword, of those `known` families declare) that each of `families` declares, each a list
    of its choices. Refuses a filter no chosen family declares, and a value not among its choices."""
    chosen: dict[str, dict[str, tuple[str, ...]]] = {name: {} for name in families}
    for keyword, takers in filters_of(known).items():
        given = filters.get(keyword)
        if given is None:
            continue
        named = takers[0][1].flag if from_command_line else keyword
        taking = [(name, declared) for name, declared in takers if name in families]
        if not taking:
            raise InputError(f"{named} chooses among what {_joined([name for name, _ in takers])} measures; "
                             "name that family among those to run")  # fmt: skip
        for name, declared in taking:
            chosen[name][keyword] = _chosen(given, declared, named)
    return chosen


def family_sizes(
    families: Families, asked: tuple[int, ...], from_command_line: bool = False
) -> dict[str, dict[str, tuple[int, ...]]]:
    """The sizes asked of each of `families`, under each keyword of its measure run its size axis names; refuses a
    family that takes none, or sizes below its least."""
    named = "--sizes" if from_command_line else "sizes"
    found = {}
    for name, family in families.items():
        axis = family.model.size_axis
        if axis is None:
            raise InputError(f"{named}: the {name} family takes none but its presets'; run it without sizes")
        if asked[0] < axis.least:
            raise InputError(f"{named}: {name} measures {axis.meaning} from {axis.least}, not {asked[0]}")
        found[name] = {keyword: asked for keyword in axis.keywords}
    return found


def _chosen(given: object, declared: Filter, named: str) -> tuple[str, ...]:
    """The values of a filter, in the order the family declares its choices; a single name is one value."""
    values = [given] if isinstance(given, str) else list(given) if isinstance(given, Iterable) else None
    if values is None or isinstance(given, Mapping) or not all(isinstance(value, str) for value in values):
        raise InputTypeError(f"{named}: must be a name or a list of names, not {given!r}")
    if not values:
        raise InputError(f"{named}: choose at least one {declared.noun} of {', '.join(declared.choices)}")
    for value in values:
        if value not in declared.choices:
            raise InputError(f"unknown {declared.noun} {value!r}; choose from {', '.join(declared.choices)}")
    return tuple(choice for choice in declared.choices if choice in values)


def _joined(names: Sequence[str]) -> str:
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} or {names[-1]}"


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
