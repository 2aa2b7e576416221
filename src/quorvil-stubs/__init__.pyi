"""
Quorvil
"""

from . import dynamic_programming as dynamic_programming
from . import graph as graph
from . import greedy as greedy
from . import hashing as hashing
from . import sorting as sorting
