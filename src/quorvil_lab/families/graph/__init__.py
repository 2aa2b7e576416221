"""The graph family."""

from quorvil_lab.family import Family

FAMILY = Family("graph", __name__)
