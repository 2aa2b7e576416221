"""The tiny preset that the executed pages measure with, as the tour notebook does: seconds, not numbers to trust."""

import quorvil_lab

TINY = quorvil_lab.Preset(
    name="tiny",
    description="seconds: three small sizes, two repeats",
    repeats=2,
    budget_seconds=0.05,
    sizes={
        "sorting": {"sort_sizes": (256, 512, 1024)},
        "hashing": {"hash_slots": 256, "hash_loads": (0.1, 0.3, 0.5, 0.7), "hash_searches": 50},
        "graph": {"graph_edges": (40, 80, 160)},
        "knapsack": {
            "knapsack_items": (8, 16, 32),
            "knapsack_range": 20,
            "greedy_items": (50, 100, 200),
            "quality_instances": 3,
        },
    },
)
