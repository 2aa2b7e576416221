"""The knapsack family."""

from quorvil_lab.family import Family

FAMILY = Family("knapsack", __name__)
