"""A family of algorithms the lab measures, as one typed record: its name and its parts, one per layer.

A family is one package whose modules are its parts, each exporting one object named after it: `model` (MODEL, a
FamilyModel: its kinds of experiment and its sizes per preset), `measure` (MEASURE, a FamilyMeasure), `analysis`
(ANALYSIS), `views` (VIEWS), and optionally `bench` (BENCH), `trace` (TRACE) and `scene` (SCENE). The package
exports a `Family` as FAMILY, and registers it under the entry-point group `quorvil_lab.families`. The command line
and the library's entry points resolve the registered families once and hand these records down; each part loads
the first time it is read, so that naming a family costs no import of numpy or matplotlib.
"""

from __future__ import annotations

import functools
import importlib
from collections.abc import Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, cast

if TYPE_CHECKING:
    from quorvil_lab.analysis import FamilyAnalysis
    from quorvil_lab.bench import Bench
    from quorvil_lab.kinds import FamilyModel
    from quorvil_lab.measure import FamilyMeasure
    from quorvil_lab.scenes import FamilyScene
    from quorvil_lab.trace import FamilyTrace
    from quorvil_lab.views import FamilyViews

ENTRY_POINTS = "quorvil_lab.families"
"""The entry-point group every family, the lab's own included, is registered under."""


@dataclass(frozen=True)
class Family:
    """One family: `name`, as the command line and results.json call it, and `package`, the module whose submodules
    are its parts."""

    name: str
    package: str

    @functools.cached_property
    def model(self) -> FamilyModel:
        return cast("FamilyModel", self._part("model"))

    @functools.cached_property
    def measure(self) -> FamilyMeasure:
        return cast("FamilyMeasure", self._part("measure"))

    @functools.cached_property
    def analysis(self) -> FamilyAnalysis:
        return cast("FamilyAnalysis", self._part("analysis"))

    @functools.cached_property
    def views(self) -> FamilyViews:
        return cast("FamilyViews", self._part("views"))

    @functools.cached_property
    def bench(self) -> Bench[Any] | None:
        """What `quorvil-lab bench` measures of it (None: it has no bench)."""
        return cast("Bench[Any] | None", self._optional_part("bench"))

    @functools.cached_property
    def trace(self) -> FamilyTrace[Any] | None:
        """How its traces are made and replayed (None: it has no animation)."""
        return cast("FamilyTrace[Any] | None", self._optional_part("trace"))

    @functools.cached_property
    def scene(self) -> FamilyScene[Any] | None:
        """Its animation (None: it has none, which a family without a trace part never has)."""
        return cast("FamilyScene[Any] | None", self._optional_part("scene")) if self.trace is not None else None

    def _part(self, name: str) -> Any:
        found = self._optional_part(name)
        if found is None:
            raise TypeError(f"the {self.name} family has no {name} part ({self.package}.{name})")
        return found

    def _optional_part(self, name: str) -> Any:
        """The object the part declares (its name in capitals), or None where the family has no such module. Its
        type is checked by check_family, not here: the record names its parts and loads nothing else."""
        module_name = f"{self.package}.{name}"
        try:
            module = importlib.import_module(module_name)
        except ModuleNotFoundError as missing:
            if missing.name == module_name:
                return None
            raise
        if not hasattr(module, name.upper()):
            raise TypeError(f"the {self.name} family's {name} part declares no {name.upper()}")
        return getattr(module, name.upper())


Families = Mapping[str, Family]
"""The families a command works with, by name, in the order a run measures them."""
