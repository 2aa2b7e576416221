"""The growth classes a verdict names, listed once: each key with its name and its exponents."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass


@dataclass(frozen=True)
class GrowthClass:
    """The class of costs that grow as x^power · (log x)^log_power."""

    key: str
    power: int
    log_power: int

    def name(self, x_name: str = "n") -> str:
        """The class written with the series' size variable, such as 'E log E' or 'n·W'."""
        x = f"({x_name})" if any(c in x_name for c in "·* ") else x_name
        if self.power == 0:
            return f"log {x}" if self.log_power else "constant"
        power = {1: x_name, 2: f"{x}²", 3: f"{x}³"}[self.power]
        return f"{power} log {x}" if self.log_power else power


CLASSES = (
    GrowthClass("1", 0, 0),
    GrowthClass("log", 0, 1),
    GrowthClass("x", 1, 0),
    GrowthClass("xlogx", 1, 1),
    GrowthClass("x2", 2, 0),
    GrowthClass("x3", 3, 0),
)
"""Slowest first: constant, log x, x, x log x, x², x³."""
BY_KEY = {growth.key: growth for growth in CLASSES}
KEYS = tuple(BY_KEY)


def log_factor_above(key: str) -> str | None:
    """The class a log factor above `key` (x log x above x), where it is one of the classes."""
    growth = BY_KEY[key]
    return next((c.key for c in CLASSES if (c.power, c.log_power) == (growth.power, growth.log_power + 1)), None)


def model_name(key: str, x_name: str = "n") -> str:
    """The growth class `key` written with the series' size variable, such as 'E log E' or 'n·W'."""
    return BY_KEY[key].name(x_name)


TOO_FEW = "too few points to judge"


def model_names(models: Sequence[str], x_name: str = "n", explained: bool = True) -> str:
    """'n log n', or 'n or n log n: this range cannot separate them' (without the explanation: 'n or n log n');
    none named: the series left more open than a verdict names."""
    names = [model_name(key, x_name) for key in models]
    if not names:
        return TOO_FEW
    if len(names) == 1:
        return names[0]
    joined = f"{', '.join(names[:-1])} or {names[-1]}"
    return f"{joined}: this range cannot separate them" if explained else joined
