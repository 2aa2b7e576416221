"""What `quorvil-lab bench searching` measures: binary search of a large list beside bisect."""

from dataclasses import dataclass

from quorvil_lab.bench import Bench, Plan, Section, measure, power_of_ten, row
from quorvil_searching.measure import CONTENDERS, searches


@dataclass(frozen=True)
class Sizes:
    n: int = 1_000_000
    searches: int = 1_000


def section(plan: Plan, sizes: Sizes) -> Section:
    _, binary, bisected = CONTENDERS
    given = searches(sizes.n, sizes.searches, plan.seed)
    measured = measure([binary, bisected], given, plan)
    work = f"binary search of {power_of_ten(sizes.n)} ints"
    return Section(
        f"Searching {power_of_ten(sizes.n)} sorted ints", [row(work, ("n", sizes.n), binary, [bisected], measured)]
    )


BENCH = Bench(Sizes(), section, small=Sizes(n=10_000, searches=100))
