"""Textbook expectations shared by the families' analyses; each family keeps its own beside its analysis."""

from __future__ import annotations

import math


def sorting_floor(items: int) -> float:
    """log₂(items!): the fewest comparisons any comparison sort needs in the worst case."""
    return math.lgamma(items + 1) / math.log(2)
