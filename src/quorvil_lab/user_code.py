"""Code the user hands the lab, found as MODULE:FUNCTION, so that what is wrong with it reaches the user as one line
that names it, not as an error from deep inside an engine. Each family checks what it takes (see
measure.UserFunctionKind)."""

from __future__ import annotations

import importlib
import os
import sys
from collections.abc import Callable
from typing import Any

from quorvil_lab.errors import InputError, UserCodeError, failure_of_code, one_line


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
