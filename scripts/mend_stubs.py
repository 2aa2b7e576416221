"""Mends the stubs that pybind11-stubgen writes for quorvil, in place: python scripts/mend_stubs.py DIR.

The generator reads each signature from the docstring that pybind11 writes, which is exact except where
it names a C++ type or a bare container. Each mend below says what the runtime accepts or returns that
the docstring does not; a mend that no longer finds its text fails the run, so a change of the module
or of the generator is seen instead of silently giving looser stubs.
"""

import re
import sys
from pathlib import Path

VECTORS = {"vector_int": "int", "vector_float": "float", "vector_string": "str"}
ENGINES = {"quicksort_int": "vector_int", "quicksort_float": "vector_float", "quicksort_vec_string": "vector_string"}


def class_body(name):
    """A pattern for the text from `class NAME:` up to the next top-level line (kept in group 1)."""
    return rf"(?m)^(class {name}:\n(?:[ \n].*\n)*?)(?=\S|\Z)"


def within(name, pattern, replacement):
    """A mend applied only inside the body of class NAME."""

    def mend(text):
        def mend_body(match):
            body, count = re.subn(pattern, replacement, match.group(1))
            if count == 0:
                raise LookupError(f"{pattern!r} not found in class {name}")
            return body

        return re.sub(class_body(name), mend_body, text, count=1)

    return mend


def everywhere(pattern, replacement):
    def mend(text):
        mended, count = re.subn(pattern, replacement, text)
        if count == 0:
            raise LookupError(f"{pattern!r} not found")
        return mended

    return mend


MENDS = {
    # Without an __all__, a stub re-exports an imported submodule only under an explicit alias.
    "__init__.pyi": [everywhere(r"(?m)^from \. import (\w+)$", r"from . import \1 as \1")],
    "sorting.pyi": [
        # The engines' argument is named by its C++ type, which the generator splits at every comma into
        # parameters it cannot express; the engine takes its native vector, or a list converted to one.
        *(
            within(
                engine,
                r"def sort\(self, arg0: \.\.\.(?:, std: \.\.\.)+\)",
                f"def sort(self, arg0: {vector} | list[{VECTORS[vector]}])",
            )
            for engine, vector in ENGINES.items()
        ),
        # The vectors are built from, extended by and iterated as their element type.
        *(
            within(vector, r"typing\.(Iterable|Iterator)\b(?!\[)", rf"typing.\1[{element}]")
            for vector, element in VECTORS.items()
        ),
        # Comparison takes any object (another type compares unequal), as object.__eq__ does.
        *(
            within(vector, rf"def (__eq__|__ne__)\(self, arg0: {vector}\)", r"def \1(self, other: object)")
            for vector in VECTORS
        ),
        # Unhashable like list, declared as typeshed declares list's __hash__.
        *(
            within(
                vector,
                r"__hash__: typing\.ClassVar\[None\] = None",
                "__hash__: typing.ClassVar[None]  # type: ignore[assignment]",
            )
            for vector in VECTORS
        ),
    ],
    # The solvers convert any sequence of ints, not only a list.
    "dynamic_programming.pyi": [everywhere(r"arg([12]): list\[int\]", r"arg\1: typing.Sequence[int]")],
    "greedy.pyi": [everywhere(r"arg([12]): list\[int\]", r"arg\1: typing.Sequence[int]")],
}

# pybind11 names an argument argN only when the binding gives it no name, and such an argument cannot be
# passed by keyword: the parameters up to the last argN are positional-only.
POSITIONAL_ONLY = everywhere(r"(?m)^(\s*def \w+\(.*\barg\d+: [^()]*?)\) ->", r"\1, /) ->")

# The generator invents an __all__ that the module does not have.
NO_ALL = everywhere(r"(?m)^__all__: .*\n", "")


def mend_file(path, mends):
    # Blank docstring lines come indented.
    text = re.sub(r"(?m)[ \t]+$", "", NO_ALL(path.read_text()))
    for mend in mends:
        text = mend(text)
    if re.search(r"\barg\d+:", text):
        text = POSITIONAL_ONLY(text)
    if "typing." in text and "import typing" not in text:
        text = text.replace(
            "from __future__ import annotations\n", "from __future__ import annotations\nimport typing\n", 1
        )
    path.write_text(text)


def main(directory):
    for path in sorted(Path(directory).glob("*.pyi")):
        mend_file(path, MENDS.get(path.name, []))


if __name__ == "__main__":
    main(sys.argv[1])
