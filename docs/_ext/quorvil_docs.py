"""What the site takes from the code as it builds: quorvil's signatures from its type stubs, its docstrings shown
exactly as help() shows them, and each family's players written by the lab itself."""

from __future__ import annotations

import ast
import functools
from pathlib import Path
from typing import Any

from sphinx.application import Sphinx
from sphinx.config import Config
from sphinx.errors import ExtensionError

DOCS = Path(__file__).resolve().parents[1]
STUBS = DOCS.parent / "src" / "quorvil-stubs"
PLAYERS = DOCS / "_generated" / "site" / "players"


@functools.cache
def stub_definitions() -> dict[str, list[ast.FunctionDef]]:
    """Every function and method of the stubs by its full name, overloads in the order written."""
    found: dict[str, list[ast.FunctionDef]] = {}

    def walk(body: list[ast.stmt], prefix: str) -> None:
        for node in body:
            if isinstance(node, ast.ClassDef):
                walk(node.body, f"{prefix}.{node.name}")
            elif isinstance(node, ast.FunctionDef):
                found.setdefault(f"{prefix}.{node.name}", []).append(node)

    for stub in sorted(STUBS.glob("*.pyi")):
        module = "quorvil" if stub.stem == "__init__" else f"quorvil.{stub.stem}"
        walk(ast.parse(stub.read_text()).body, module)
    return found


def signature(definition: ast.FunctionDef, bound: bool) -> str:
    arguments = ast.arguments(**{field: getattr(definition.args, field) for field in definition.args._fields})
    if bound:  # self is not shown, as Sphinx shows methods
        positional = "posonlyargs" if arguments.posonlyargs else "args"
        setattr(arguments, positional, getattr(arguments, positional)[1:])
    returned = f" -> {ast.unparse(definition.returns)}" if definition.returns and definition.name != "__init__" else ""
    return f"({ast.unparse(arguments)}){returned}"


def stub_signature(app: Sphinx, what: str, name: str, obj: Any, options: Any, sig: str | None, ret: str | None) -> Any:
    """pybind11's signatures name C++ types (std::vector<int, std::allocator<int> >); the stubs name Python's."""
    if not name.startswith("quorvil."):
        return None
    if what == "class":
        name += ".__init__"
    definitions = stub_definitions().get(name)
    if definitions is None:
        if what in ("class", "method", "function"):
            raise ExtensionError(f"{name} is documented but src/quorvil-stubs does not define it")
        return None
    # Overloads: one signature a line, each shown as a signature of its own.
    return "\n".join(signature(d, bound=what in ("class", "method")) for d in definitions), None


def docstring_as_it_is(app: Sphinx, what: str, name: str, obj: Any, options: Any, lines: list[str]) -> None:
    """quorvil's docstrings are fixed and not written as reStructuredText: shown as help() shows them, and an
    enum value's (its class's) not repeated."""
    if not name.startswith("quorvil.") or not lines:
        return
    if what == "attribute" and hasattr(type(obj), "__members__"):
        lines.clear()
        return
    shown = [f"   {line}" if line.strip() else "" for line in lines]
    lines[:] = [".. code-block:: text", "   :caption: docstring, as help() shows it", "", *shown, ""]


def write_players(app: Sphinx, config: Config) -> None:
    """Each family's most telling animation and race, as a lab report links them, for the family pages to frame;
    written as the configuration is read, before Sphinx checks that html_extra_path exists."""
    from quorvil_lab import FAMILIES
    from quorvil_lab.animate import write_showcase

    write_showcase(PLAYERS, FAMILIES)


def setup(app: Sphinx) -> dict[str, Any]:
    app.connect("config-inited", write_players)
    app.connect("autodoc-process-signature", stub_signature)
    app.connect("autodoc-process-docstring", docstring_as_it_is)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
