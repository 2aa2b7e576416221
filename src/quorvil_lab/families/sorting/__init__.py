"""The sorting family."""

from quorvil_lab.family import Family

FAMILY = Family("sorting", __name__)
