"""The sorting family's views: time against n per input shape, one colour per pivot strategy and peer."""

from __future__ import annotations

from quorvil_lab.plots import growth_panels
from quorvil_lab.views import FamilyViews, KindViews

VIEWS = FamilyViews(
    (KindViews("sorting", (("", growth_panels),)),),
    judged_counts_text="the comparisons of quicksort (counted by the lab's instrumented build of the same engine) "
    "and of list.sort (counted on wrapped elements)",
)
