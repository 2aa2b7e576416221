"""The registry of families: every package that registers a `Family` under the entry-point group
`quorvil_lab.families`, the lab's own four included (see quorvil_lab.family). Only the command line and the
library's entry points read it; they hand the records down."""

from __future__ import annotations

import functools
import warnings
from importlib.metadata import entry_points

from quorvil_lab.family import ENTRY_POINTS, Family

BUILT_IN = ("sorting", "hashing", "graph", "knapsack")
"""The lab's own families, in the order a run measures them; others follow by name."""


@functools.cache
def registered() -> dict[str, Family]:
    """Every registered family, by name. A family whose entry point cannot be loaded is left out with a warning,
    so that one broken package does not stop the lab."""
    found: dict[str, Family] = {}
    for entry in entry_points(group=ENTRY_POINTS):
        try:
            family = entry.load()
        except Exception as error:  # another package's code, which may fail in any way
            warnings.warn(f"the family {entry.name!r} ({entry.value}) cannot be loaded: {error}", stacklevel=2)
            continue
        if not isinstance(family, Family) or family.name != entry.name:
            warnings.warn(f"the entry point {entry.name!r} ({entry.value}) is not a Family of that name", stacklevel=2)
            continue
        found[family.name] = family
    order = [name for name in BUILT_IN if name in found] + sorted(set(found) - set(BUILT_IN))
    return {name: found[name] for name in order}
