"""The family's views: time against n, one colour per search."""

from quorvil_lab.plots import growth_panels
from quorvil_lab.views import FamilyViews, KindViews

VIEWS = FamilyViews(
    (KindViews("searching", (("", growth_panels),)),), judged_counts_text="the comparisons of each search"
)
