"""Every public name of quorvil and of quorvil_lab.__all__ has an entry on the site: a reST directive of autodoc or of
the Python domain in a page under docs/, with a sentence of its own and an example. The pages are read as text, so
this runs without Sphinx or a build."""

import re
import types
from pathlib import Path

import pytest

import quorvil
import quorvil_lab

DOCS = Path(__file__).resolve().parents[2] / "docs"
DIRECTIVE = re.compile(r"^(?P<indent> *)\.\. (?:auto\w+|py:\w+):: (?P<name>[\w.]+)")


def entry_bodies(text):
    """{documented name: the lines of its directive's body}, for every entry in a page's text."""
    lines = text.splitlines()
    bodies = {}
    for number, line in enumerate(lines):
        found = DIRECTIVE.match(line)
        if not found:
            continue
        indent = len(found["indent"])
        body = []
        for following in lines[number + 1 :]:
            if following.strip() and len(following) - len(following.lstrip()) <= indent:
                break
            body.append(following)
        bodies[found["name"]] = body
    return bodies


def indent_of(line):
    return len(line) - len(line.lstrip())


def is_documented(body):
    """A sentence beyond the directive's options and nested blocks (code), and an example transcript."""
    prose, nested = [], None
    for line in filter(str.strip, body):
        if nested is not None and indent_of(line) > nested:
            continue
        nested = indent_of(line) if line.lstrip().startswith("..") else None
        if nested is None and not line.lstrip().startswith(":"):
            prose.append(line)
    return bool(prose) and any(line.lstrip().startswith(">>>") for line in body)


def site_entries():
    entries = {}
    for page in DOCS.rglob("*.md"):
        if not page.relative_to(DOCS).parts[0].startswith("_"):
            entries.update(entry_bodies(page.read_text()))
    return entries


def quorvil_public_names():
    """The module, its submodules, their functions and classes, and every class's methods, properties and enum
    values: what tests/python/surface.txt pins, less the dunder protocol."""
    names = ["quorvil"]
    for submodule in (value for value in vars(quorvil).values() if isinstance(value, types.ModuleType)):
        names.append(submodule.__name__)
        for name, value in vars(submodule).items():
            if name.startswith("_"):
                continue
            names.append(f"{submodule.__name__}.{name}")
            if isinstance(value, type):
                names += [
                    f"{submodule.__name__}.{name}.{member}" for member in vars(value) if not member.startswith("_")
                ]
    return names


def lab_public_names():
    return ["quorvil_lab", *(f"quorvil_lab.{name}" for name in quorvil_lab.__all__)]


@pytest.mark.parametrize("public_names", [quorvil_public_names, lab_public_names], ids=["quorvil", "quorvil_lab"])
def test_every_public_name_has_an_explained_entry_with_an_example(public_names):
    entries = site_entries()
    missing = [name for name in public_names() if name not in entries]
    unexplained = [name for name in public_names() if name in entries and not is_documented(entries[name])]
    assert not missing, f"no entry under docs/ for {', '.join(missing)}"
    assert not unexplained, f"entries without a sentence of their own and an example: {', '.join(unexplained)}"


def test_the_walk_reaches_methods_and_enum_values():
    # A walk that stopped at the submodules would pass with a thin site.
    names = quorvil_public_names()
    assert {
        "quorvil.sorting.pivot.MEDIAN_OF_THREE",
        "quorvil.sorting.vector_string.extend",
        "quorvil.graph.prim",
    } <= set(names)


@pytest.mark.parametrize(
    ("page", "documented"),
    [
        (".. automethod:: a.b\n\n   Says what.\n\n   .. code-block:: python\n\n      >>> 1\n      1\n", True),
        (".. automethod:: a.b\n\n   .. code-block:: python\n\n      >>> 1\n      1\n", False),  # no sentence
        (".. automethod:: a.b\n\n   Says what, shows nothing.\n", False),  # no example
        (".. automethod:: a.b\n\nSays what, outside the entry.\n\n>>> 1\n", False),
    ],
    ids=["explained", "example only", "sentence only", "text after the entry"],
)
def test_an_entry_counts_only_with_a_sentence_and_an_example_inside_it(page, documented):
    assert is_documented(entry_bodies(page)["a.b"]) is documented
