"""The module frame: version gate, docstrings, submodules and their order."""

import importlib
import subprocess
import sys

import pytest

import quorvil

FAMILIES = {
    "sorting": "Sorting algorithms",
    "dynamic_programming": "Dynamic Programming Algorithms",
    "greedy": "Greedy Algorithms",
    "hashing": "Hashing Algorithms",
    "graph": "Graph Algorithms",
}


def test_module_docstring_and_file():
    assert quorvil.__doc__ == "Quorvil"
    assert quorvil.__file__.endswith(".cpython-312-x86_64-linux-gnu.so")


@pytest.mark.parametrize(("name", "doc"), FAMILIES.items())
def test_submodules_are_registered_under_their_full_names(name, doc):
    submodule = getattr(quorvil, name)
    assert submodule.__doc__ == doc
    assert sys.modules[f"quorvil.{name}"] is submodule
    assert importlib.import_module(f"quorvil.{name}") is submodule


def test_submodules_appear_in_registration_order():
    names = [name for name in vars(quorvil) if name in FAMILIES]
    assert names == list(FAMILIES)


def other_interpreters():
    found = []
    for version in ("3.11", "3.13"):
        python = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True).stdout.strip()
        if python:
            found.append(f"{python}/bin/python{version}")
    return found


@pytest.mark.parametrize(
    "python", other_interpreters() or [pytest.param(None, marks=pytest.mark.skip("no other CPython"))]
)
def test_other_interpreters_are_refused(python):
    # Load the 3.12 binary by path, bypassing the ABI tag that would otherwise hide it, and bind
    # symbols lazily so that the gate runs before any 3.12-only symbol is needed.
    loader = (
        "import importlib.machinery as m, importlib.util as u, os, sys\n"
        "sys.setdlopenflags(os.RTLD_LAZY)\n"
        "module_spec = u.spec_from_loader('quorvil', m.ExtensionFileLoader('quorvil', sys.argv[1]))\n"
        "try:\n"
        "    u.module_from_spec(module_spec)\n"
        "except ImportError as error:\n"
        "    print(error)\n"
    )
    result = subprocess.run([python, "-c", loader, quorvil.__file__], capture_output=True, text=True)
    version = subprocess.run(
        [python, "-c", "import sys; print(sys.version)"], capture_output=True, text=True
    ).stdout.strip()
    assert result.stdout.strip() == (
        "Python version mismatch: module was compiled for Python 3.12, "
        f"but the interpreter version is incompatible: {version}."
    )
