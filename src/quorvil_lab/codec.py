"""The one JSON codec of the lab's files (results.json, comparison.json): written whole or not at all, and read
in one walk that checks every field as it is read.

A bad or hostile file fails with one line naming the field, in time and memory linear in the file's size:
the parser refuses what Python would take too far (NaN, ints of thousands of digits, nesting that exhausts
the stack), and each schema reads the parsed file through `Located`, which knows where in the file it is.

Each record a file holds declares its fields once, in a `Fields` table that both writes it and reads it back:
a field's key, how its value is read and written, and what a file without it (of an older schema version)
means. Adding a field to a record is adding its line to the table.
"""

from __future__ import annotations

import json
import math
import re
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any, NoReturn, cast

from quorvil_lab.errors import SchemaError
from quorvil_lab.files import write_atomic

IDENTIFIER = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]{0,99}")
"""Experiment ids and family names: they name files, so no separators, no leading dot, at most 100 characters."""
NAME_LENGTH = 1_000
"""Labels, groups, units and other names; prose (titles, notes, findings) may be longer."""
PROSE_LENGTH = 20_000
FREE_DEPTH = 4
"""How deeply values the lab does not interpret (environment details, an analysis it does not draw) may nest."""
_SURROGATE = re.compile("[\ud800-\udfff]")
_REQUIRED = object()


def write_json(path: Path, data: Any) -> Path:
    """Writes `data` as JSON, replacing any file there whole or not at all (FolderError if it cannot); NaN and
    infinities are refused, as no reader of the file would take them."""
    return write_atomic(path, json.dumps(data, indent=1, allow_nan=False) + "\n")


def read_json(path: Path, what: str) -> Any:
    """The parsed JSON of a file, a `what` ("results file") in messages; raises OSError, UnicodeDecodeError,
    json.JSONDecodeError or SchemaError."""

    def refuse_constant(name: str) -> NoReturn:
        raise SchemaError(f"{name} is not a number a {what} holds")

    text = path.read_text(encoding="utf-8")
    try:
        return json.loads(text, parse_constant=refuse_constant)
    except RecursionError:
        raise SchemaError(f"nested too deeply to be a {what}") from None
    except (SchemaError, json.JSONDecodeError):
        raise
    except ValueError:  # an integer of more digits than Python converts
        raise SchemaError("holds an integer too long to read") from None


def document(data: Any, schema: str, versions: Sequence[int], what: str, name: str) -> tuple[Located, int]:
    """The top of a file of `schema` in one of the readable `versions`, named `name` in messages, and its
    version; SchemaError, saying it is not a `what`, for anything else."""
    if not isinstance(data, dict) or data.get("schema") != schema:
        raise SchemaError(f"not a {what}")
    version = data.get("schema_version")
    if version not in versions:
        raise SchemaError(f"unknown schema version {version!r} (this lab reads version {max(versions)} and older)")
    return Located(data, name), cast(int, version)


class Located:
    """A value of the file with the path that leads to it, so that a message says which field is wrong."""

    __slots__ = ("value", "path")

    def __init__(self, value: Any, path: str) -> None:
        self.value = value
        self.path = path

    def fail(self, problem: str) -> NoReturn:
        raise SchemaError(f"{self.path}: {problem}")

    def object(self) -> dict[str, Any]:
        if not isinstance(self.value, dict):
            self.fail("must be an object")
        return self.value

    def field(self, key: str, default: Any = _REQUIRED) -> Located:
        found = self.object()
        if key not in found and default is _REQUIRED:
            self.fail(f"missing field '{key}'")
        return Located(found.get(key, default), f"{self.path}, field '{key}'")

    def items(self, noun: str) -> list[Located]:
        """The elements of a list, each named '<noun> <index>' under this path's owner."""
        if not isinstance(self.value, list):
            self.fail("must be a list")
        owner, _, last = self.path.rpartition(", ")
        owner = owner if last.startswith("field '") else self.path  # 'series 0' rather than 'field 'series', series 0'
        return [Located(item, f"{owner}, {noun} {i}") for i, item in enumerate(self.value)]

    def entries(self) -> list[tuple[str, Located]]:
        """The (name, value) pairs of an object whose keys are names."""
        return [(_checked_text(key, NAME_LENGTH, self), Located(value, f"{self.path}, {key!r}"))
                for key, value in self.object().items()]  # fmt: skip

    def optional(self) -> Located | None:
        return None if self.value is None else self

    def text(self, limit: int = NAME_LENGTH) -> str:
        if not isinstance(self.value, str):
            self.fail("must be text")
        return _checked_text(self.value, limit, self)

    def prose(self) -> str:
        return self.text(PROSE_LENGTH)

    def identifier(self) -> str:
        if not isinstance(self.value, str) or not IDENTIFIER.fullmatch(self.value):
            self.fail("must be 1 to 100 letters, digits, '-', '_' or '.', starting with a letter or digit")
        return self.value

    def choice(self, options: Sequence[str]) -> str:
        if self.value not in options:
            self.fail(f"must be one of {', '.join(options)}")
        return str(self.value)

    def boolean(self) -> bool:
        if not isinstance(self.value, bool):
            self.fail("must be true or false")
        return self.value

    def integer(self, least: int | None = None) -> int:
        if not isinstance(self.value, int) or isinstance(self.value, bool):
            self.fail("must be a whole number")
        if least is not None and self.value < least:
            self.fail(f"must be {least} or more")
        return self.value

    def number(self, least: float = -math.inf, most: float = math.inf, above: float | None = None) -> float:
        value = _finite(self.value)
        if value is None or not least <= value <= most or (above is not None and value <= above):
            self.fail(_range_wanted(least, most, above))
        return value

    def numbers(self, least: float = -math.inf) -> list[float]:
        """A list of finite numbers, checked in one pass without a path per element: samples run to thousands."""
        if not isinstance(self.value, list):
            self.fail("must be a list of numbers")
        found = [_finite(v) for v in self.value]
        for i, value in enumerate(found):
            if value is None or value < least:
                self.fail(f"element {i}: {_range_wanted(least, math.inf, None)}")
        return cast(list[float], found)

    def number_map(self, least: float = -math.inf) -> dict[str, float]:
        return {name: value.number(least) for name, value in self.entries()}

    def free(self, depth: int = FREE_DEPTH) -> Any:
        """A value the lab keeps without reading it: plain JSON, shallow, with finite numbers and bounded text."""
        value = self.value
        if value is None or isinstance(value, bool):
            return value
        if isinstance(value, int | float):
            return self.number()
        if isinstance(value, str):
            return self.prose()
        if depth == 0:
            self.fail(f"nested deeper than {FREE_DEPTH} levels")
        if isinstance(value, list):
            return [item.free(depth - 1) for item in self.items("element")]
        return {name: item.free(depth - 1) for name, item in self.entries()}


def _as_is(value: Any) -> Any:
    return value


@dataclass(frozen=True)
class Field[C]:
    """One field of a record as a file holds it: its `key`; how its value is read (`read`, given the located value
    and the context the record is read in, such as its kind of experiment) and written (`write`, given the
    record's value; plain JSON values are written as they are); `missing`, the value read in its place where a
    file has no such field (no `missing`: the field is required); and the record's `attribute` it fills where
    that is not named as the key (a tuple where one value of the file holds several, as an interval its ends)."""

    key: str
    read: Callable[[Located, C], Any]
    write: Callable[[Any], Any] = _as_is
    missing: Any = _REQUIRED
    attribute: str | tuple[str, ...] = ""


@dataclass(frozen=True)
class Fields[R, C]:
    """A record as a file holds it: its fields, in the order they are written and read, and what `make`s the
    record of its attributes."""

    make: Callable[..., R]
    fields: tuple[Field[C], ...]

    def write(self, record: R) -> dict[str, Any]:
        """The record's fields as plain JSON values."""
        return {field.key: field.write(_value(record, field.attribute or field.key)) for field in self.fields}

    def write_each(self, records: Sequence[R]) -> list[dict[str, Any]]:
        return [self.write(record) for record in records]

    def values(self, at: Located, context: C) -> dict[str, Any]:
        """The record's attributes as the object `at` holds them, each checked as it is read."""
        values: dict[str, Any] = {}
        for field in self.fields:
            value = field.read(at.field(field.key, field.missing), context)
            if isinstance(field.attribute, tuple):
                values |= dict(zip(field.attribute, value, strict=True))
            else:
                values[field.attribute or field.key] = value
        return values

    def read(self, at: Located, context: C) -> R:
        return self.make(**self.values(at, context))

    def read_each(self, at: Located, noun: str, context: C) -> list[R]:
        """The records of a list, each named '<noun> <index>' in messages."""
        return [self.read(item, context) for item in at.items(noun)]

    @property
    def attributes(self) -> set[str]:
        """Every attribute of the record that the file holds."""
        names = (field.attribute or field.key for field in self.fields)
        return {name for found in names for name in ((found,) if isinstance(found, str) else found)}


def _value(record: object, attribute: str | tuple[str, ...]) -> Any:
    """An attribute's value, or several as a tuple; a record kept as a dict holds them as its keys."""
    if isinstance(attribute, tuple):
        return tuple(_value(record, name) for name in attribute)
    return record[attribute] if isinstance(record, dict) else getattr(record, attribute)


def plain(read: Callable[[Located], Any]) -> Callable[[Located, object], Any]:
    """A field's reader that needs no context."""
    return lambda at, _: read(at)


def optional[C](read: Callable[[Located, C], Any]) -> Callable[[Located, C], Any]:
    """A field's reader where the file may hold null: read as None."""
    return lambda at, context: None if at.value is None else read(at, context)


def _checked_text(text: str, limit: int, at: Located) -> str:
    if len(text) > limit:
        at.fail(f"text longer than {limit} characters")
    if _SURROGATE.search(text):
        at.fail("text holds an unpaired surrogate, which is no character")
    return text


def _finite(value: Any) -> float | None:
    """`value` as a finite float, or None for anything else (booleans, text, ints too large for a float)."""
    if isinstance(value, bool) or not isinstance(value, int | float):
        return None
    try:
        number = float(value)
    except OverflowError:
        return None
    return number if math.isfinite(number) else None


def _range_wanted(least: float, most: float, above: float | None) -> str:
    bounds = [f"above {above:g}" if above is not None else f"at least {least:g}" if least > -math.inf else "",
              f"at most {most:g}" if most < math.inf else ""]  # fmt: skip
    wanted = " and ".join(bound for bound in bounds if bound)
    return f"must be a finite number {wanted}".rstrip()
