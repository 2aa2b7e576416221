"""Presets: how large, how often and how long each family is measured."""

from __future__ import annotations

from collections.abc import Mapping
from dataclasses import dataclass, field
from typing import Any

from quorvil_lab.families import NAMES
from quorvil_lab.kinds import doubling as doubling  # long imported from here
from quorvil_lab.kinds import models

FAMILIES = NAMES
"""The families the lab measures, in the order a run measures them."""


@dataclass(frozen=True, init=False, repr=False)
class Preset:
    """Sizes and repeats for every family; `budget_seconds` stops a series whose last point took longer.

    Each family declares its own fields (its model's `presets`), given here by keyword and read as attributes:
    `Preset(name=..., description=..., repeats=..., budget_seconds=..., sort_sizes=..., ...)`, `preset.sort_sizes`.
    """

    name: str
    description: str
    repeats: int
    budget_seconds: float
    sizes: Mapping[str, Any] = field(hash=False)
    """Every family's fields by name, in the order the families and their fields are declared."""

    def __init__(
        self,
        name: str,
        description: str,
        repeats: int,
        budget_seconds: float,
        sizes: Mapping[str, Any] | None = None,
        **fields: Any,
    ) -> None:
        given = {**(sizes or {}), **fields}
        declared = [key for model in models().values() for key in model.fields]
        missing = [name for name in declared if name not in given]
        unknown = [name for name in given if name not in declared]
        if missing or unknown:
            said = [f"missing {', '.join(missing)}"] if missing else []
            said += [f"unexpected {', '.join(unknown)}"] if unknown else []
            raise TypeError(f"Preset() takes every family's fields by keyword: {'; '.join(said)}")
        for attribute, value in (("name", name), ("description", description), ("repeats", repeats),
                                 ("budget_seconds", budget_seconds)):  # fmt: skip
            object.__setattr__(self, attribute, value)
        object.__setattr__(self, "sizes", {key: given[key] for key in declared})

    def __getattr__(self, name: str) -> Any:
        sizes = self.__dict__.get("sizes", {})
        if name in sizes:
            return sizes[name]
        raise AttributeError(f"'Preset' object has no attribute {name!r}")

    def __repr__(self) -> str:
        fields = {"name": self.name, "description": self.description, "repeats": self.repeats,
                  "budget_seconds": self.budget_seconds, **self.sizes}  # fmt: skip
        return f"Preset({', '.join(f'{name}={value!r}' for name, value in fields.items())})"


PRESET_WORDS = {
    "quick": ("under a minute on two cores: small sizes, three repeats", 3, 0.02),
    "standard": ("a few minutes: larger sizes, five repeats, tables of 2^14 slots", 5, 0.08),
    "full": ("no time limit: sizes where the differences are large, nine repeats", 9, 1.0),
}
"""Each preset's description, repeats and budget; its sizes are each family's."""

PRESETS: dict[str, Preset] = {
    name: Preset(name, description, repeats, budget,
                 **{key: value for model in models().values() for key, value in model.presets[name].items()})
    for name, (description, repeats, budget) in PRESET_WORDS.items()
}  # fmt: skip
