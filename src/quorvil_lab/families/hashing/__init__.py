"""The hashing family."""

from quorvil_lab.family import Family

FAMILY = Family("hashing", __name__)
