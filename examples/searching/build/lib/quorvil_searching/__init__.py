"""Searching a sorted list, linear against binary: a family of quorvil's lab, written outside it."""

from quorvil_lab.family import Family

FAMILY = Family("searching", __name__)
