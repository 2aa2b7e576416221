"""Fuzz cases as Python source: run step by step in a child, and written out as standalone reproducers."""

from __future__ import annotations

import ast
import textwrap
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path

HARNESS = Path(__file__).with_name("harness.py")


@dataclass(frozen=True)
class Step:
    """One statement (or a few) of a case; `label` names the entry point it drives, for grouping findings."""

    label: str
    source: str


@dataclass(frozen=True)
class Case:
    family: str
    index: int
    steps: tuple[Step, ...]

    def to_json(self) -> dict:
        return {"family": self.family, "index": self.index, "steps": [[s.label, s.source] for s in self.steps]}

    @staticmethod
    def from_json(data: dict) -> Case:
        return Case(data["family"], data["index"], tuple(Step(label, source) for label, source in data["steps"]))


@dataclass(frozen=True)
class Definition:
    source: str
    names_used: frozenset[str]


@lru_cache(maxsize=1)
def harness_parts() -> tuple[str, dict[str, Definition]]:
    """The harness's import block, and each of its top-level definitions by name, in file order."""
    text = HARNESS.read_text()
    module = ast.parse(text)
    imports: list[str] = []
    definitions: dict[str, Definition] = {}
    for node in module.body:
        source = ast.get_source_segment(text, node) or ""
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            imports.append(source)
        elif isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            definitions[node.name] = Definition(source, names_in(source))
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                if isinstance(target, ast.Name):
                    definitions[target.id] = Definition(source, names_in(source))
    return "\n".join(imports), definitions


def names_in(source: str) -> frozenset[str]:
    return frozenset(node.id for node in ast.walk(ast.parse(source)) if isinstance(node, ast.Name))


def needed_definitions(sources: list[str]) -> list[str]:
    """The harness definitions that `sources` use, with everything they use in turn, in file order."""
    _, definitions = harness_parts()
    wanted: set[str] = set()
    pending = set().union(*(names_in(source) for source in sources)) if sources else set()
    while pending:
        name = pending.pop()
        if name in definitions and name not in wanted:
            wanted.add(name)
            pending |= definitions[name].names_used
    return [definition.source for name, definition in definitions.items() if name in wanted]


def render_steps(steps: list[Step], indent: str = "") -> str:
    blocks = [f"with tolerated():  # {step.label}\n{textwrap.indent(step.source, '    ')}" for step in steps]
    return textwrap.indent("\n".join(blocks), indent)


def render(cases: list[list[Step]], title: str) -> str:
    """A standalone script: the harness imports and definitions it needs, then the steps. Cases that only
    fail together each run in a function of their own, so that their names stay apart."""
    imports, _ = harness_parts()
    sources = [step.source for steps in cases for step in steps] + ["tolerated"]
    parts = [f'"""{title}"""', imports, *needed_definitions(sources)]
    if len(cases) == 1:
        parts.append(render_steps(cases[0]))
    else:
        for number, steps in enumerate(cases):
            parts.append(f"def case_{number}():\n{render_steps(steps, '    ') or '    pass'}\n\n\ncase_{number}()")
    return "\n\n\n".join(parts) + "\n"
