"""Sorts of yours counted as ours are: elements that count the comparisons made on them, what refuses them, points
counted past the time budget's cut as results.json keeps them and as verdicts, comparisons and findings read them."""

import json
import math

import pytest

for extra in ("numpy", "matplotlib", "rich"):
    pytest.importorskip(extra)

from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from quorvil_lab import _trace  # noqa: E402
from quorvil_lab.analysis import analyse_experiment  # noqa: E402
from quorvil_lab.compare import compare_counts  # noqa: E402
from quorvil_lab.errors import SchemaError  # noqa: E402
from quorvil_lab.families.sorting.measure import comparisons_of  # noqa: E402
from quorvil_lab.fitting import verdict  # noqa: E402
from quorvil_lab.measure import Uncountable  # noqa: E402
from quorvil_lab.results import Experiment, Point, Results, Series, results_from_json  # noqa: E402
from quorvil_lab.runner import FAMILIES  # noqa: E402


@settings(deadline=None, max_examples=60)
@given(st.lists(st.integers(-5, 5) | st.floats(-1e3, 1e3, allow_nan=False), max_size=60))
def test_the_counting_elements_count_what_list_sort_makes_as_its_native_counter_does(items):
    assert comparisons_of(list.sort)(items) == {"comparisons": _trace.list_sort_comparisons(list(items))}


def insertion(items):
    for i in range(1, len(items)):
        j = i
        while j and items[j] < items[j - 1]:
            items[j - 1], items[j] = items[j], items[j - 1]
            j -= 1


def every_operator_first(items):
    a, b = items[0], items[1]
    assert (a < b, a <= b, a > b, a >= b, a == b, a != b, a < 5, 5 > a) == (True, True, False, False, False, True,
                                                                             True, True)  # fmt: skip
    return sorted(items)


def test_every_operator_counts_and_a_sort_may_sort_in_place_or_return_a_new_list():
    n = 50
    assert comparisons_of(insertion)(list(range(n, 0, -1))) == {"comparisons": n * (n - 1) / 2}
    assert comparisons_of(every_operator_first)([1, 2]) == {"comparisons": 8 + 1}


def via_numpy(items):
    import numpy

    return numpy.sort(numpy.array(items)).tolist()


@pytest.mark.parametrize(
    "sort, why",
    [
        (via_numpy, "on elements that count them it raised TypeError: they do not convert to a numpy array"),
        (lambda items: sorted(items, key=lambda x: x - 0), "raised TypeError: unsupported operand type(s) for -"),
        (lambda items: sorted(items) if type(items[0]) is int else sorted(items)[::-1], "gives another answer"),
        (lambda items: sorted(e.value for e in items), "returns other elements than those it was given"),
        (lambda items: sorted(items + items[:1]), "gives another answer"),
    ],
)
def test_a_sort_that_refuses_the_counting_elements_says_why_in_one_line(sort, why):
    with pytest.raises(Uncountable) as refused:
        comparisons_of(sort)([3, 1, 2])
    assert str(refused.value).startswith("its comparisons cannot be counted: ") and why in str(refused.value)
    assert "\n" not in str(refused.value)


def counted_series(label, timed, counted, count, time=lambda n: 1e-8 * n):
    """A series timed at `timed` sizes and counted at those and `counted` beyond them, `count(n)` comparisons and
    `time(n)` seconds each."""
    series = Series(label, "random", "n", "s", "yours", "lab's clock around the call", params={"floor": "x"})
    for n in timed:
        series.points.append(Point(n, [time(n)] * 3, {"n": n}, {"comparisons": float(count(n))}, [time(n)] * 3))
    series.counted = [Point(n, [], {"n": n}, {"comparisons": float(count(n))}) for n in counted]
    return series


def sorting_experiment(*series):
    experiment = Experiment("sorting-vector_int", "sorting", "sorting", "Quicksort of vector_int",
                            {"container": "vector_int"}, family_record=FAMILIES["sorting"])  # fmt: skip
    experiment.series = list(series)
    return analyse_experiment(experiment)


def n_log_n(n):
    return round(n * math.log2(n))


def test_points_counted_past_the_cut_are_judged_saved_and_compared_with_the_timed_ones():
    # Three timed points of a quadratic count cannot tell n² from n³ with log factors at a 2% error; six can.
    quadratic = counted_series("ins", [256, 512, 1024], [2048, 4096, 8192], lambda n: n * n / 4)
    experiment = sorting_experiment(quadratic)
    assert (quadratic.verdict.basis, quadratic.verdict.models) == ("comparisons", ("x2",))
    results = Results(1, "quick", 3, 0.02, ["sorting"], {}, experiments=[experiment])
    data = json.loads(json.dumps(results.to_json()))
    again = results_from_json(data, FAMILIES).experiments[0].series[0]
    assert [(p.x, p.counts) for p in again.counted] == [(p.x, p.counts) for p in quadratic.counted]
    # A count of the same input differs only where the code does, whether or not the size was timed.
    changed = counted_series("ins", [256, 512], [1024, 2048, 4096, 8192], lambda n: n * n / 4 + (n == 4096))
    [count] = compare_counts(quadratic, changed)
    assert (count.compared, count.changed) == (6, ((4096, 4096**2 / 4, 4096**2 / 4 + 1),))
    # A file written before counting went past the cut holds none; a counted point must lie past the timed ones.
    del data["experiments"][0]["series"][0]["counted"]
    assert results_from_json(data, FAMILIES).experiments[0].series[0].counted == []
    data["experiments"][0]["series"][0]["counted"] = [{"x": 1024, "params": {}, "counts": {"comparisons": 1.0}}]
    with pytest.raises(SchemaError, match="at or below the last of them"):
        results_from_json(data, FAMILIES)


def test_a_series_that_lacks_a_count_at_a_timed_point_is_judged_on_its_time():
    series = counted_series("mine", [256, 512, 1024, 2048], [4096], n_log_n)
    del series.points[1].counts["comparisons"]
    assert verdict(series).basis == "time"


@pytest.mark.parametrize(
    "time, found",
    [
        # A merge by list.pop(0): comparisons as n log n, each moving a list as long as n.
        (
            lambda n: 1e-8 * n_log_n(n) * n**0.3,
            "merge on random vector_int: comparisons grow as n log n; its time "
            "grows faster (slope 1.43 against 1.13): each step costs more as n "
            "grows (so on sorted input too).",
        ),
        (lambda n: 1e-8 * n_log_n(n), None),
        (lambda n: 1e-8 * n_log_n(n) * n**0.05, None),  # a cache's share, not a finding
    ],
)
def test_a_time_that_grows_faster_than_its_comparisons_is_one_finding(time, found):
    sizes = [256 * 2**k for k in range(7)]
    timed = [counted_series("merge", sizes, [], n_log_n, time) for _ in range(2)]
    timed[1].group = "sorted"
    experiment = sorting_experiment(*timed)
    lines = [
        str(line) for line in FAMILIES["sorting"].analysis.kinds[0].findings(experiment) if "grows faster" in str(line)
    ]
    assert lines == ([found] if found else [])
