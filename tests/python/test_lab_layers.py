"""The lab's layers import only downwards, function-level imports included (type-only ones aside: they load
nothing): a view the model imports, or a command-line module a view imports, is how the lab's import circles began.
Generic code reads the parts of the family records it is handed only at its own layer or below."""

import ast
from pathlib import Path

import quorvil_lab

LAB = Path(quorvil_lab.__file__).parent
LAYERS = [
    (
        "model",
        {
            "errors",
            "text",
            "files",
            "codec",
            "display",
            "kinds",
            "growth",
            "results",
            "comparison",
            "presets",
            "checks",
            "_trace",
            "family",
        },
    ),  # fmt: skip
    ("measure", {"user_code", "measure", "progress", "trace", "baselines", "bench"}),
    ("analysis", {"theory", "stats", "fitting", "crossovers", "analysis", "compare"}),
    (
        "views",
        {
            "views",
            "plots",
            "report",
            "comparison_report",
            "notebook",
            "terminal",
            "scenes",
            "gif",
            "animate",
            "conformance",
        },
    ),
    ("entry points", {"experiments", "families", "runner"}),
    ("command line", {"cli", "animate_command", "__main__"}),
]
"""Each module by its first name under quorvil_lab: a family's modules go with their package."""


FAMILY_PARTS = {"model": "model", "measure": "measure", "bench": "measure", "trace": "measure",
                "analysis": "analysis", "views": "views", "scene": "views"}  # fmt: skip
"""A family's modules take the layer their name says; its package, which declares its record, sits in the model."""


def layer(module: str) -> int:
    names = module.split(".")
    if names[1] == "families":
        layer_name = FAMILY_PARTS[names[3]] if len(names) > 3 else "model"
        return [name for name, _ in LAYERS].index(layer_name)
    top = names[1]
    found = [rank for rank, (_, names) in enumerate(LAYERS) if top in names]
    assert found, f"{module} belongs to no layer: add it to LAYERS where it belongs"
    return found[0]


def type_only(tree: ast.Module) -> set[int]:
    """The nodes under `if TYPE_CHECKING:`."""
    guarded = [
        node for node in ast.walk(tree) if isinstance(node, ast.If) and "TYPE_CHECKING" in ast.unparse(node.test)
    ]
    return {id(inner) for node in guarded for inner in ast.walk(node)}


def lab_imports(path: Path, module: str) -> list[tuple[str, int]]:
    """The modules of the lab that `path` imports at run time, with the line, the package itself left out."""
    package = module if path.name == "__init__.py" else module.rpartition(".")[0]
    tree = ast.parse(path.read_text(encoding="utf-8"))
    skipped = type_only(tree)
    found = []
    for node in ast.walk(tree):
        if id(node) in skipped:
            continue
        if isinstance(node, ast.Import):
            names = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom):
            base = node.module or ""
            if node.level:
                base = ".".join(package.split(".")[: len(package.split(".")) - node.level + 1] + [base]).strip(".")
            names = [f"{base}.{alias.name}" if base == "quorvil_lab" else base for alias in node.names]
        else:
            continue
        found += [(name, node.lineno) for name in names if name.startswith("quorvil_lab.")]
    return found


def test_every_module_imports_only_its_own_layer_and_those_below():
    upward = []
    for path in sorted(LAB.rglob("*.py")):
        parts = path.relative_to(LAB.parent).with_suffix("").parts
        module = ".".join(parts[:-1] if parts[-1] == "__init__" else parts)
        if module == "quorvil_lab":  # the package's names load lazily from every layer, and it registers the views
            continue
        for imported, line in lab_imports(path, module):
            if layer(imported) > layer(module):
                upward.append(f"{module} ({LAYERS[layer(module)][0]}), line {line}: imports {imported}")
    assert upward == []


RECORDS = ("family", "record", "family_record")
"""The names generic code holds a family record by."""


def parts_reached(path: Path) -> list[tuple[str, int]]:
    """The parts of family records a module reads: `family.views`, `experiment.family_record.analysis`."""
    found = []
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.Attribute) and node.attr in FAMILY_PARTS:
            held = node.value
            name = held.id if isinstance(held, ast.Name) else held.attr if isinstance(held, ast.Attribute) else ""
            if name in RECORDS:
                found.append((node.attr, node.lineno))
    return found


def test_generic_code_reads_family_parts_of_its_own_layer_or_below():
    upward = []
    for path in sorted(LAB.rglob("*.py")):
        parts = path.relative_to(LAB.parent).with_suffix("").parts
        module = ".".join(parts[:-1] if parts[-1] == "__init__" else parts)
        if module == "quorvil_lab" or ".families." in module:
            continue
        for name, line in parts_reached(path):
            reached = [layer for layer, _ in LAYERS].index(FAMILY_PARTS[name])
            if reached > layer(module):
                upward.append(f"{module} ({LAYERS[layer(module)][0]}), line {line}: reads the {name} of a family")
    assert upward == []
