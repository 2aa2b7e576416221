"""One folder per family, its future home. For now each declares what `quorvil-lab bench` measures of it."""

from __future__ import annotations

from typing import Any

from quorvil_lab.bench import Bench
from quorvil_lab.families.graph import bench as graph
from quorvil_lab.families.hashing import bench as hashing
from quorvil_lab.families.knapsack import bench as knapsack
from quorvil_lab.families.sorting import bench as sorting

BENCHES: dict[str, Bench[Any]] = {
    "knapsack": knapsack.BENCH,
    "graph": graph.BENCH,
    "sorting": sorting.BENCH,
    "hashing": hashing.BENCH,
}
