"""
Greedy Algorithms
"""

import datetime
import typing

def knapsack(
    arg0: int, arg1: typing.Sequence[int], arg2: typing.Sequence[int], /
) -> tuple[datetime.timedelta, int, list[int]]:
    """
    Knapsack Problem
    """
