"""The memory a call adds: quorvil's engines counted by the trace module against what their data structures must
hold, Python code seen by tracemalloc, the verdict on it by the one classifier, and how results keep and show it."""

import json
import math
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quorvil_lab import _trace
from quorvil_lab.measure import (
    Case,
    Silent,
    Sweep,
    lab_clock,
    not_measured,
    own_clock,
    traced_peak_bytes,
)
from quorvil_lab.results import PEAK_BYTES, Experiment, Point, Series, Space, SpacePoint

pytest.importorskip("numpy")  # the classifier, the runner and the views need the lab extra

from quorvil_lab import presets  # noqa: E402
from quorvil_lab.analysis import space_findings  # noqa: E402
from quorvil_lab.fitting import space_verdict  # noqa: E402
from quorvil_lab.plots import figures  # noqa: E402
from quorvil_lab.report import NO_MEMORY, space_table, tables  # noqa: E402
from quorvil_lab.runner import load_results, run  # noqa: E402

SMALL = presets.Preset(
    name="small",
    description="for tests",
    repeats=1,
    budget_seconds=0.05,
    sizes={
        "sorting": {"sort_sizes": (64, 128, 256)},
        "hashing": {"hash_slots": 256, "hash_loads": (0.1, 0.5), "hash_searches": 20},
        "graph": {"graph_edges": (40, 80, 160)},
        "knapsack": {"knapsack_items": (8, 16, 32), "knapsack_range": 20, "greedy_items": (50, 100, 200),
                     "quality_instances": 2},
    },
)  # fmt: skip
SSO = 15
"""The characters a string keeps inside itself, allocating nothing."""


# quorvil's engines, counted exactly: each against what its data structures hold.


@given(st.lists(st.integers(-(2**31), 2**31 - 1), max_size=300), st.sampled_from(range(4)))
@settings(max_examples=30, deadline=None)
def test_quicksort_of_a_native_vector_allocates_nothing(values, strategy):
    assert _trace.sort_peak_bytes("vector_int", values, strategy, 0) == 0
    assert _trace.sort_peak_bytes("vector_float", [float(v) for v in values], strategy, 0) == 0
    assert _trace.sort_peak_bytes("vector_string", [f"{v:08x}"[-8:] for v in values], strategy, 0) == 0


@given(st.text(alphabet="abcdefgh", max_size=300))
@settings(max_examples=30, deadline=None)
def test_quicksort_of_a_str_holds_the_copy_of_its_bytes(text):
    # The copy and its terminating zero, unless the string keeps it inside itself.
    assert _trace.sort_peak_bytes("str", text, 1, 0) == (len(text) + 1 if len(text) > SSO else 0)


def knapsack(items, seed=0):
    rng = random.Random(seed)
    weights = [rng.randint(1, 50) for _ in range(items)]
    return sum(weights) // 2, [rng.randint(1, 50) for _ in range(items)], weights


@pytest.mark.parametrize("items", [1, 10, 63, 64, 65, 300])
def test_the_knapsack_solvers_hold_their_tables_and_records(items):
    capacity, values, weights = knapsack(items)
    columns = capacity + 1
    table = 8 * columns + items * math.ceil(columns / 64) * 8  # the row of values, and a bit per cell in words
    exact = _trace.exact_knapsack_peak_bytes(capacity, values, weights)
    assert table <= exact <= table + 3 * 8 * items  # and the chosen items, while their list grows
    assert exact <= 16 * columns + items * columns / 8 or columns < 3 * items
    # A record of three longs per item, and room for every one of them chosen.
    assert _trace.greedy_knapsack_peak_bytes(capacity, values, weights) == 32 * items


def test_an_empty_knapsack_allocates_nothing():
    assert _trace.exact_knapsack_peak_bytes(0, [1, 2], [1, 1]) == 0
    assert _trace.greedy_knapsack_peak_bytes(5, [], []) == 0


@pytest.mark.parametrize("slots", [1, 64, 100, 1000])
def test_the_tables_hold_their_slots(slots):
    keys = list(range(slots // 2))  # the identity spreads them over distinct buckets: no node is needed
    assert _trace.open_addressing_peak_bytes(slots, lambda key: key, keys) == 5 * slots  # a state and a key
    # A key and a link per bucket, a bit for whether it holds one, and the pool of nodes: a deque, which holds the
    # map of its blocks (8 pointers) and a first block of 512 bytes from the start.
    buckets = 8 * slots + math.ceil(slots / 64) * 8 + 64 + 512
    assert _trace.separate_chaining_peak_bytes(slots, lambda key: key, keys) == buckets
    # Keys in one chain take nodes, 64 to a block, beyond the first block.
    assert _trace.separate_chaining_peak_bytes(slots, lambda key: 0, list(range(200))) >= buckets + 2 * 512


def test_spanning_trees_hold_memory_that_grows_with_the_edges():
    def ring(vertices):
        return [(v, (v + 1) % vertices, v + 1) for v in range(vertices)] + [
            (v, (v + 2) % vertices, 7 * v + 3) for v in range(vertices)
        ]

    for peak in (_trace.kruskal_peak_bytes, _trace.prim_peak_bytes):
        small, large = peak(500, ring(500)), peak(1000, ring(1000))
        assert 0 < small and 1.8 < large / small < 2.2
        assert peak(1000, ring(1000)) == large  # the same count for the same graph


def test_a_count_that_raises_leaves_none_running():
    with pytest.raises(ValueError, match="capacity must be 0 or more"):
        _trace.exact_knapsack_peak_bytes(-1, [1], [1])
    with pytest.raises(ZeroDivisionError):
        _trace.open_addressing_peak_bytes(4, lambda key: key // 0, [1])  # a hash that raises mid-count
    assert _trace.greedy_knapsack_peak_bytes(5, [1], [1]) == 32


# Python code, seen by tracemalloc.


def test_tracemalloc_sees_what_a_call_holds_and_never_less_than_nothing():
    size = 100_000
    held = traced_peak_bytes(lambda n: len([0] * n), size)
    assert 8 * size <= held < 8 * size + 1000
    assert traced_peak_bytes(lambda items: items.clear(), list(range(size))) < 1000  # freeing adds nothing


def sweep(*contenders):
    experiment = Experiment("e", "test", "test", "memory")
    cases = [Case("g", n, {}, lambda n=n: (n, n, {}), f"n = {n}") for n in (100, 200, 400)]
    Sweep(experiment, "n", 10.0, 1, Silent()).run(cases, list(contenders))
    return experiment


def test_a_sweep_measures_the_memory_of_each_contender_as_it_declares():
    experiment = sweep(
        lab_clock("python", call=lambda n: [0] * n),
        own_clock("native", call=lambda n: n, seconds=lambda _: 1e-3),
        lab_clock("library", call=lambda n: n, memory=not_measured("its C library allocates")),
    )
    python, native, library = (experiment.find(label, "g").space for label in ("python", "native", "library"))
    assert [p.x for p in python.points] == [100, 200, 400]
    assert all(8 * p.x <= p.peak_bytes < 8 * p.x + 1000 for p in python.points) and "tracemalloc" in python.note
    assert native.measured == library.measured == [] and library.note == "not measured: its C library allocates"
    assert len(native.points) == 3 and native.note.startswith("not measured")


# The verdict, by the classifier of the times.

SIZES = [2**k for k in range(8, 17)]


@pytest.mark.parametrize(
    ("peaks", "floor", "models"),
    [
        ([0] * 9, "1", ("1",)),
        ([640] * 9, "1", ("1",)),
        ([32 * n for n in SIZES], "x", ("x",)),
        # A list of 8 bytes an element, and a merge buffer of half as many from 512 elements on: still n.
        ([8 * n + 72 + (4 * n if n > 512 else 0) for n in SIZES], "x", ("x",)),
        # A buffer of fixed size that a growing part never overtakes in the range: constant, as a time would be.
        ([n + 8 * 2**16 for n in SIZES], "1", ("1",)),
        ([round(n * math.log2(n)) for n in SIZES], "1", ("xlogx",)),
        ([n * n // 64 for n in SIZES], "1", ("x2",)),
    ],
)
def test_the_verdict_on_memory(peaks, floor, models):
    space = Space("counted", [SpacePoint(n, peak) for n, peak in zip(SIZES, peaks)], floor)
    verdict = space_verdict(space)
    assert verdict is not None and verdict.models == models and verdict.basis == PEAK_BYTES


def test_lumpy_peaks_of_a_few_sizes_name_no_class():
    """An insertion sort in place, seen by tracemalloc on four sizes: the interpreter's own small allocations come and
    go, and no power law of them is there to name."""
    peaks = [(128, 148), (256, 2_904), (512, 160), (1_024, 11_054)]
    verdict = space_verdict(Space("tracemalloc", [SpacePoint(n, peak) for n, peak in peaks]))
    assert verdict is not None and verdict.models == ()


@pytest.mark.parametrize(
    "points",
    [
        [SpacePoint(n, 8 * n) for n in (100, 200)],  # too few sizes
        [SpacePoint(n, None) for n in (100, 200, 400)],  # not measured
        [SpacePoint(alpha, 1000) for alpha in (0.1, 0.5, 0.9)],  # load factors: no log axis
    ],
)
def test_no_verdict_on_memory_that_cannot_be_judged(points):
    assert space_verdict(Space("counted", points)) is None


# How results keep and show it.


@pytest.fixture(scope="module")
def measured(tmp_path_factory):
    folder = tmp_path_factory.mktemp("space")
    results = run(["sorting", "knapsack"], SMALL, 5)
    results.save(folder / "results.json")
    return results, folder / "results.json"


def test_every_timed_series_has_its_memory_and_a_file_keeps_it(measured):
    results, path = measured
    timed = [s for e in results.experiments for s in e.series if s.unit == "s"]
    assert timed and all(s.space is not None and len(s.space.points) == len(s.points) for s in timed)
    assert load_results(path) == results


def test_a_file_from_before_memory_was_measured_loads_and_says_so(measured, tmp_path):
    _, path = measured
    raw = json.loads(path.read_text())
    for series in (s for e in raw["experiments"] for s in e["series"]):
        del series["space"]
    (tmp_path / "results.json").write_text(json.dumps(raw))
    old = load_results(tmp_path / "results.json")
    experiment = next(e for e in old.experiments if e.id == "sorting-vector_int")
    assert all(s.space is None for s in experiment.series)
    assert space_table(experiment) is None and NO_MEMORY in tables(experiment)[-1].notes
    assert space_findings(experiment) == [] and not any(name.endswith("-memory.png") for name, _ in figures(experiment))


def test_findings_table_and_plot_state_the_same_verdicts(measured):
    results, _ = measured
    sorting = next(e for e in results.experiments if e.id == "sorting-str")
    knapsack = next(e for e in results.experiments if e.id == "knapsack-time")
    vectors = next(e for e in results.experiments if e.id == "sorting-vector_int")
    [line] = space_findings(vectors)
    assert "no heap memory that grows with n for FIRST, MIDDLE, LAST and MEDIAN_OF_THREE, none at all" in line
    assert "grows as n for " in line and "sorted()" in line
    assert "grows as n for FIRST, MIDDLE, LAST, MEDIAN_OF_THREE" in space_findings(sorting)[0]
    assert any("grows as n·W for exact" in f.text for f in results.findings)
    assert any("stays within its bound of 16 × (W + 1) + n × (W + 1) / 8 bytes" in f.text for f in results.findings)
    rows = {row[0]: row[1] for row in space_table(knapsack).rows}
    assert rows["exact, uncorrelated"] == "grows as n·W" and rows["greedy, uncorrelated"] == "grows as n"
    [memory] = [fig for name, fig in figures(knapsack) if name == "knapsack-time-memory.png"]
    titles = {ax.get_title() for ax in memory.axes}
    assert {"uncorrelated, against n·W", "uncorrelated, against n"} <= titles  # one axis per size measure


def test_a_series_that_allocates_nothing_is_named_in_the_legend_alone():
    experiment = Experiment("e", "test", "test", "memory")
    for label, peak in (("in place", 0), ("copies", 8)):
        series = Series(label, "g", "n", "s", points=[Point(n, [1e-3]) for n in SIZES])
        series.space = Space("counted", [SpacePoint(n, peak * n) for n in SIZES])
        series.space.verdict = space_verdict(series.space)
        experiment.series.append(series)
    [fig] = [fig for name, fig in figures(experiment) if name == "e-memory.png"]
    assert fig.axes[0].get_legend_handles_labels()[1] == ["in place (memory: none on the heap)", "copies (memory: n)"]


def spaced(label, group, peaks, note="counted"):
    series = Series(label, group, "n", "s", points=[Point(n, [1e-3]) for n in SIZES[: len(peaks)]])
    series.space = Space(note, [SpacePoint(n, peak) for n, peak in zip(SIZES, peaks)])
    series.space.verdict = space_verdict(series.space)
    return series


def test_findings_group_contenders_by_how_their_memory_grows():
    experiment = Experiment("e", "test", "test", "Sorts: time against n")
    experiment.series = [
        spaced("in place", "random", [0] * 9),
        spaced("in place", "sorted", [0] * 9),
        spaced("copies", "random", [8 * n for n in SIZES]),
        spaced("copies", "sorted", [640] * 9),
        spaced("short", "random", [8, 16]),  # too few sizes: left to the table
        spaced("peer", "random", [None] * 9, "not measured: its C library allocates"),
    ]
    assert space_findings(experiment) == [
        "Memory a call adds, Sorts: no heap memory that grows with n for in place and copies (on sorted), at most 640 "
        "bytes at any size; grows as n for copies (on random), 8 bytes per n at the largest size; not measured for "
        "peer: its C library allocates."
    ]
    experiment.series = experiment.series[-1:]
    assert space_findings(experiment) == []  # the table says what was not measured
