"""One module per family of experiments; each measures its family and returns experiments."""

from __future__ import annotations

import random

FAMILIES = ("sorting", "hashing", "graph", "knapsack")


def seeded(seed: int, *parts: object) -> random.Random:
    """A generator for one input, derived from the run's seed and the input's description alone, so an
    input does not depend on which other experiments ran before it."""
    return random.Random("/".join(map(str, (seed, *parts))))
