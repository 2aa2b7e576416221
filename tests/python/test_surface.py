"""The rendered surface of the whole module is pinned: every member, in order, with its docstring.

After a deliberate change of the surface, rewrite the pinned file with
`python tests/python/test_surface.py` and review its diff.
"""

import pathlib
import types

import quorvil

PINNED = pathlib.Path(__file__).with_name("surface.txt")

# Plain values whose repr is their content; any other value is shown by its type alone, since its repr
# holds an address or a path.
PLAIN = (str, int, float, bool, type(None), tuple, dict)

# The vector iterators have no name in the module, so they are reached through an instance.
ITERATORS = ("vector_int", "vector_float", "vector_string")


def render_doc(doc):
    if doc is None:
        return ["    (no docstring)"]
    return [f"    | {line}" for line in doc.split("\n")]


def render_value(name, value, in_class):
    kind = type(value).__name__
    if isinstance(value, (types.ModuleType, type)):
        return [f"  {name}: {kind} {value.__name__}"]
    if callable(value) or hasattr(value, "__get__"):
        return [f"  {name}: {kind}", *render_doc(value.__doc__)]
    if in_class and (isinstance(value, PLAIN) or type(value).__module__.startswith("quorvil")):
        return [f"  {name}: {kind} = {value!r}"]
    return [f"  {name}: {kind}"]


def render_namespace(title, namespace, in_class):
    lines = [title, *render_doc(namespace.__doc__)]
    for name, value in vars(namespace).items():
        lines += render_value(name, value, in_class)
    return lines


def owned_classes(namespace):
    values = vars(namespace).values()
    return [value for value in values if isinstance(value, type) and value.__module__.startswith("quorvil")]


def render():
    lines = render_namespace("module quorvil", quorvil, in_class=False)
    for submodule in (value for value in vars(quorvil).values() if isinstance(value, types.ModuleType)):
        lines += render_namespace(f"module {submodule.__name__}", submodule, in_class=False)
        for cls in owned_classes(submodule):
            lines += render_namespace(f"class {cls.__module__}.{cls.__qualname__}", cls, in_class=True)
    for vector in ITERATORS:
        iterator = type(iter(getattr(quorvil.sorting, vector)()))
        lines += render_namespace(
            f"class {iterator.__module__}.{iterator.__qualname__} (iter of {vector})", iterator, in_class=True
        )
    return "\n".join(lines) + "\n"


def test_surface_is_unchanged():
    assert render().splitlines() == PINNED.read_text().splitlines()


if __name__ == "__main__":
    PINNED.write_text(render())
