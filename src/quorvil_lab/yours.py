"""Code the user hands the lab: found as MODULE:FUNCTION and checked before the lab drives it, so that what is
wrong with it reaches the user as one line that names it, not as an error from deep inside an engine."""

from __future__ import annotations

import importlib
import operator
import os
import sys
from collections.abc import Callable, Iterable
from typing import Any, SupportsIndex

from quorvil_lab.errors import InputError, UserCodeError, failure_of_code, one_line, raised

HASH_LIMIT = 2**64
HASH_EXPECTED = "expected an int from 0 to 2^64 - 1, the same for the same key every time"


def load(target: str) -> Callable[..., Any]:
    """MODULE:FUNCTION, the module imported from the current folder or sys.path."""
    module_name, colon, function_name = target.partition(":")
    named = all(part.isidentifier() for part in module_name.split(".")) and function_name.isidentifier()
    if not (colon and named):
        raise InputError(f"expected MODULE:FUNCTION, not {target!r}")
    if "" not in sys.path and os.getcwd() not in sys.path:
        sys.path.insert(0, os.getcwd())
    try:
        module = importlib.import_module(module_name)
    except BaseException as error:  # the user's module may fail in any way while it loads
        if not failure_of_code(error):
            raise
        if isinstance(error, SystemExit):  # a script's guard, run on import: nothing of the lab's should end with it
            raise UserCodeError(
                f"cannot import {module_name!r}: it called sys.exit({error.code!r}) while loading; expected a module "
                f"that defines {function_name!r}"
            ) from None
        raise UserCodeError(f"cannot import {module_name!r}: {type(error).__name__}: {one_line(error)}") from None
    found = getattr(module, function_name, None)
    if not callable(found):
        raise InputError(f"{module_name!r} has no function {function_name!r}")
    return found  # type: ignore[no-any-return]


def shown(value: object) -> str:
    text = " ".join(repr(value).split())
    return text if len(text) <= 80 else text[:77] + "..."


def hashed(name: str, function: Callable[[int], object], key: int) -> int:
    """The hash of one key, or UserCodeError naming the hash when it raises or gives no int in 0 .. 2^64 - 1."""
    try:
        value = function(key)
    except BaseException as error:
        if not failure_of_code(error):
            raise
        raise UserCodeError(f"hash {name!r} {raised(error)} on the key {key}; {HASH_EXPECTED}") from None
    # What the tables take: an int, or what stands for one (numpy's).
    number = operator.index(value) if isinstance(value, SupportsIndex) else -1
    if not 0 <= number < HASH_LIMIT:
        raise UserCodeError(f"hash {name!r} returned {shown(value)} for the key {key}; {HASH_EXPECTED}")
    return number


def check_hash(name: str, function: Callable[[int], object], keys: Iterable[int]) -> None:
    """Hashes every key twice before a table does: a table would fail on a bad value in words about its binding,
    and would lose keys under a hash that changes its mind."""
    checked = guarded(name, function)
    for key in keys:
        checked(key)
        checked(key)


def guarded(name: str, function: Callable[[int], object]) -> Callable[[int], int]:
    """The hash checked on every call, where the calls are not timed: each value, and that a key hashes to what it
    hashed to before (a table and its trace would otherwise part ways over the same key)."""
    seen: dict[int, int] = {}

    def checked(key: int) -> int:
        value = hashed(name, function, key)
        if seen.setdefault(key, value) != value:
            raise UserCodeError(f"hash {name!r} gave {seen[key]} and then {value} for the key {key}; {HASH_EXPECTED}")
        return value

    return checked
