"""The families the lab measures: one folder each, one line in NAMES.

A family declares itself in modules named after the layer they belong to, so that generic code of a layer
reaches only the parts of its own layer or below: `model` (its sizes per preset, the shape of its results),
`measure` (inputs, contenders, cases), `bench` (what `quorvil-lab bench` measures, in the measure layer too),
`trace` (event kinds and the replay of a trace), `analysis` (analysis and findings), `views` (tables, plots,
page sections) and `scene` (the animation's pseudo-code, the player's view, the GIF). Each part exports one
declared object named after it (MODEL, MEASURE, BENCH, TRACE, ANALYSIS, VIEWS, SCENE), of the type the generic
module of its layer defines; tests/python/test_lab_families.py runs every registered family through them.
"""

from __future__ import annotations

import importlib
from types import ModuleType

NAMES = ("sorting", "hashing", "graph", "knapsack")
"""The registered families, in the order a run measures them."""

PARTS = ("model", "measure", "bench", "trace", "analysis", "views", "scene")
"""The modules a family folder may hold, from the lowest layer to the highest."""


def part(family: str, name: str) -> ModuleType:
    """One family's module of one layer: `part("sorting", "views")`."""
    if name not in PARTS:
        raise ValueError(f"a family has no part {name!r}; its parts are {', '.join(PARTS)}")
    return importlib.import_module(f"{__name__}.{family}.{name}")


def parts(name: str, families: tuple[str, ...] = NAMES) -> dict[str, ModuleType]:
    """Every family's module of one layer, by family."""
    return {family: part(family, name) for family in families}


def declared[T](name: str, kind: type[T], families: tuple[str, ...] = NAMES) -> dict[str, T]:
    """Every family's declared object of one part (MODEL of its `model` part, …), checked to be a `kind`."""
    found = {}
    for family, module in parts(name, families).items():
        value = getattr(module, name.upper(), None)
        if not isinstance(value, kind):
            raise TypeError(f"the {family} family's {name} part declares no {name.upper()} of type {kind.__name__}")
        found[family] = value
    return found
