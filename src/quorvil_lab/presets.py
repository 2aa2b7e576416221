"""Presets: how large, how often and how long each family is measured."""

from __future__ import annotations

from collections.abc import Mapping
from dataclasses import dataclass, field
from types import SimpleNamespace
from typing import TYPE_CHECKING, Any

from quorvil_lab.errors import InputError
from quorvil_lab.kinds import doubling as doubling  # where presets of one's own find it

if TYPE_CHECKING:
    from quorvil_lab.family import Families


@dataclass(frozen=True)
class Preset:
    """Repeats and a time budget for every family, and each family's own sizes under its name, so that two families
    may name their fields alike: `Preset("mine", "for tests", 3, 0.02, {"sorting": {"sort_sizes": (64, 128)}})`.

    `budget_seconds` stops a series whose last point took longer.
    """

    name: str
    description: str
    repeats: int
    budget_seconds: float
    sizes: Mapping[str, Mapping[str, Any]] = field(default_factory=dict, hash=False)
    """Each family's fields by family name, as its model declares them."""

    def of(self, family: str) -> Any:
        """The family's own fields, read as attributes: `preset.of("hashing").hash_slots`."""
        fields = self.sizes.get(family)
        if fields is None:
            raise InputError(f"the preset {self.name!r} gives no sizes for the family {family!r}")
        return SimpleNamespace(**fields)


PRESET_WORDS = {
    "quick": ("under a minute on two cores: small sizes, three repeats", 3, 0.02),
    "standard": ("a few minutes: larger sizes, five repeats, tables of 2^14 slots", 5, 0.08),
    "full": ("no time limit: sizes where the differences are large, nine repeats", 9, 1.0),
}
"""Each preset's description, repeats and budget; its sizes are each family's."""


def presets_of(families: Families) -> dict[str, Preset]:
    """The lab's presets, each with the sizes every one of `families` declares for it."""
    return {
        name: Preset(name, description, repeats, budget,
                     {family.name: dict(family.model.presets.get(name, {})) for family in families.values()})
        for name, (description, repeats, budget) in PRESET_WORDS.items()
    }  # fmt: skip
