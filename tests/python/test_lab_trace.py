"""Traces recorded by quorvil's own engines: each against a model of the algorithm and against the engine."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorvil
from quorvil_lab import _trace, trace
from quorvil_lab.experiments.hashing import HASHES
from quorvil_lab.families import registered
from quorvil_lab.families.hashing.trace import OPERATIONS, TABLES, operations_of
from quorvil_lab.families.knapsack.measure import Instance
from quorvil_lab.families.sorting.trace import replay_swaps

FAMILIES = registered()  # the runner would load numpy, which a sanitizer build runs without
sorting_trace = FAMILIES["sorting"].trace.record
graph_trace = FAMILIES["graph"].trace.record
hashing_trace = FAMILIES["hashing"].trace.record
knapsack_trace = FAMILIES["knapsack"].trace.record

STRATEGIES = tuple(quorvil.sorting.pivot.__members__)
FIXED = ("FIRST", "MIDDLE", "LAST")
ints = st.lists(st.integers(-(2**31), 2**31 - 1), max_size=60)
small_ints = st.lists(st.integers(-5, 5), max_size=60)


def model_quicksort_events(values, strategy):
    """The events of the partition step as the algorithm is written, for the strategies without chance."""
    a, events = list(values), []

    def compare(scan, k, pivot):
        events.append(("compare", scan, k, a[k] < pivot))
        return a[k] < pivot

    def partition(lo, hi):
        q = {"FIRST": lo, "MIDDLE": lo + (hi - lo) // 2, "LAST": hi}[strategy]
        pivot = a[q]
        events.append(("pivot", lo, hi, q, pivot))
        p = lo + sum(compare(0, k, pivot) for k in range(lo, hi + 1))
        a[q], a[p] = a[p], a[q]
        events.append(("place", q, p))
        i, j = lo, hi
        while i < p and j > p:
            while compare(1, i, pivot):
                i += 1
            while not compare(2, j, pivot):
                j -= 1
            if i < j:
                a[i], a[j] = a[j], a[i]
                events.append(("swap", i, j))
        return p

    def sort(lo, hi):
        while lo < hi:
            p = partition(lo, hi)
            if p - lo < hi - p:
                sort(lo, p - 1)
                lo = p + 1
            else:
                sort(p + 1, hi)
                hi = p - 1

    sort(0, len(a) - 1)
    return events


@settings(max_examples=60)
@given(st.one_of(ints, small_ints), st.sampled_from(FIXED))
def test_quicksort_events_follow_the_partition_step_as_written(values, strategy):
    recorded = sorting_trace(values, strategy)
    assert recorded.events == model_quicksort_events(values, strategy)


@settings(max_examples=60)
@given(st.one_of(ints, small_ints), st.sampled_from(STRATEGIES), st.integers(0, 2**32 - 1))
def test_quicksort_comparisons_are_what_self_counting_elements_count(values, strategy, seed):
    recorded = sorting_trace(values, strategy, seed)
    number = quorvil.sorting.pivot.__members__[strategy].value
    assert recorded.totals["comparisons"] == _trace.counted_comparisons(values, number, seed)
    assert recorded.result["sorted"] == sorted(values)
    assert replay_swaps(values, recorded.events) == sorted(values)


@settings(max_examples=60)
@given(st.lists(st.integers(48, 122), max_size=80), st.sampled_from(STRATEGIES), st.integers(0, 2**32 - 1))
def test_every_container_makes_the_comparisons_of_the_same_order(codes, strategy, seed):
    # Letters and digits order alike as ints, floats, one-letter strings and the bytes of a str.
    number = quorvil.sorting.pivot.__members__[strategy].value
    letters = [chr(code) for code in codes]
    counts = {
        _trace.comparisons("vector_int", codes, number, seed),
        _trace.comparisons("vector_float", [float(code) for code in codes], number, seed),
        _trace.comparisons("vector_string", letters, number, seed),
        _trace.comparisons("str", "".join(letters), number, seed),
    }
    assert counts == {_trace.counted_comparisons(codes, number, seed)}


@pytest.mark.parametrize("n", [1, 2, 32, 200])
def test_first_on_sorted_input_compares_every_element_of_every_shrinking_range(n):
    # Each step puts the pivot first and the rest on its right: ranges of n, n - 1, ..., 2 elements.
    assert sorting_trace(list(range(n)), "FIRST").totals["comparisons"] == n * (n + 1) // 2 - 1


def test_median_of_three_with_the_same_seed_draws_the_same_candidates():
    values = list(range(100, 0, -1))
    first, again = (sorting_trace(values, "MEDIAN_OF_THREE", seed=11) for _ in range(2))
    assert first.events == again.events
    assert any(event[0] == "candidates" for event in first.events)


operations = st.lists(
    st.tuples(st.sampled_from(OPERATIONS), st.integers(-20, 20) | st.integers(-(2**31), 2**31 - 1)), max_size=40
)


@settings(max_examples=60)
@given(st.sampled_from(TABLES), st.integers(0, 17), st.sampled_from(sorted(HASHES)), operations)
def test_every_operation_counts_what_the_table_returns(table, size, hash_name, ops):
    recorded = hashing_trace(table, size, HASHES[hash_name], ops)
    engine = {"open addressing": quorvil.hashing.open_addressing_hash_table,
              "chaining": quorvil.hashing.separate_chaining_hash_table}[table](size, HASHES[hash_name])  # fmt: skip
    for (operation, key), steps in zip(ops, operations_of(recorded.events), strict=True):
        succeeded, (_, count) = getattr(engine, operation)(key)
        kinds = [step[0] for step in steps]
        assert steps[0] == ("begin", operation, key)
        assert steps[-1] == ("end", succeeded, count)
        if table == "open addressing":
            # One hash call per probe, and the probes are the count.
            assert kinds.count("probe") == kinds.count("hash") == count
        else:
            assert kinds.count("compare") == count
            assert kinds.count("hash") == (1 if size else 0)


def test_a_trace_that_leaves_out_an_event_is_refused(monkeypatch):
    recorded = _trace.open_addressing

    def losing_a_probe(size, hash_function, ops):
        events = recorded(size, hash_function, ops)
        events.remove(next(event for event in events if event[0] == "probe"))
        return events

    monkeypatch.setattr(_trace, "open_addressing", losing_a_probe)
    with pytest.raises(trace.TraceMismatch, match="probe events against the count"):
        hashing_trace("open addressing", 8, HASHES["identity"], [("insert", 3)])


def model_rows(capacity, values, weights):
    """The exact solver's row of best values after each item, by the textbook recurrence."""
    row, rows = [0] * (capacity + 1), []
    for value, weight in zip(values, weights):
        row = [max(row[c], row[c - weight] + value) if c >= weight else row[c] for c in range(capacity + 1)]
        rows.append(row)
    return rows


items = st.lists(st.tuples(st.integers(1, 30), st.integers(0, 15)), max_size=12)


@settings(max_examples=60)
@given(items, st.integers(0, 70))
def test_knapsack_traces_agree_with_both_solvers(pairs, capacity):
    values, weights = [v for v, _ in pairs], [w for _, w in pairs]
    exact = knapsack_trace("exact", capacity, values, weights)
    greedy = knapsack_trace("greedy", capacity, values, weights)
    assert exact.result["best"] == quorvil.dynamic_programming.knapsack(capacity, values, weights)[1]
    assert greedy.result["chosen"] == quorvil.greedy.knapsack(capacity, values, weights)[2]
    rows = [event[2] for event in exact.events if event[0] == "item"]
    assert rows == (model_rows(capacity, values, weights) if capacity > 0 else [])
    # The exact solver's verdict is judged on the cells it decides, counted from the instance alone.
    assert Instance(values, weights, capacity).cells_decided() == exact.totals["cells"]
    taken = [event[1] for event in greedy.events if event[0] == "consider" and event[2]]
    assert taken == greedy.result["chosen"]


graphs = st.integers(1, 12).flatmap(
    lambda n: st.tuples(
        st.just(n), st.lists(st.tuples(st.integers(0, n - 1), st.integers(0, n - 1), st.integers(1, 9)), max_size=30)
    )
)


def components(vertices, edges):
    parent = list(range(vertices))

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    for u, v, _ in edges:
        parent[find(u)] = find(v)
    return find


@settings(max_examples=60)
@given(graphs)
def test_kruskal_examines_by_weight_and_rejects_exactly_the_entries_that_close_a_cycle(graph):
    vertices, edges = graph
    recorded = graph_trace("kruskal", vertices, edges)  # checked against kruskal's tree and steps
    examined = [event[1:] for event in recorded.events if event[0] == "examine"]
    assert [w for _, _, w in examined] == sorted(w for _, _, w in examined)
    accepted, entry = [], None
    for event in recorded.events:
        if event[0] == "examine":
            entry = event[1:]
        elif event[0] in ("join", "reject"):
            find = components(vertices, accepted)
            assert (event[0] == "reject") == (find(entry[0]) == find(entry[1]))
            if event[0] == "join":
                accepted.append(entry)


@settings(max_examples=60)
@given(graphs)
def test_prim_takes_every_vertex_once_and_starts_one_tree_per_component(graph):
    vertices, edges = graph
    recorded = graph_trace("prim", vertices, edges)  # checked against prim's tree and steps
    taken = [event[1] for event in recorded.events if event[0] == "take"]
    assert sorted(taken) == list(range(vertices))
    find = components(vertices, edges)
    roots = [event[1] for event in recorded.events if event[0] == "root"]
    assert len(roots) == len({find(v) for v in range(vertices)})


# Traces that no machine has the memory for: each is refused from its input alone, before a first event.
NO_ROOM = "a trace of up to [0-9]+ events.* needs more than the [0-9]+ bytes of memory available"
HOPELESS = [
    pytest.param(lambda: _trace.quicksort(list(range(10**6)), 0, 0), MemoryError, NO_ROOM, id="quicksort"),
    pytest.param(
        lambda: _trace.open_addressing(10**6, lambda key: 0, [("insert", key) for key in range(10**5)]),
        MemoryError,
        NO_ROOM,
        id="hash table",
    ),
    pytest.param(
        lambda: _trace.exact_knapsack(10**12, [1] * 100, [1] * 100), MemoryError, "carrying rows of", id="knapsack"
    ),
    pytest.param(lambda: _trace.prim(2**32 - 1, []), MemoryError, NO_ROOM, id="graph"),
    pytest.param(lambda: _trace.kruskal(2**63, []), ValueError, "at most 4294967295 vertices", id="too many vertices"),
]


@pytest.mark.parametrize(("call", "error", "message"), HOPELESS)
def test_a_trace_that_cannot_fit_is_refused_before_it_records(call, error, message):
    with pytest.raises(error, match=message):
        call()
    assert _trace.quicksort([2, 1], 0, 0)[1] == [1, 2]  # and the next trace is recorded as ever


INNER = [3, 1, 2, 0]


class Reentering:
    """Compares by value, but first counts the comparisons of sorting another list, as a student's key might."""

    inner_counts: list[int] = []

    def __init__(self, value):
        self.value = value

    def __lt__(self, other):
        Reentering.inner_counts.append(_trace.list_sort_comparisons(INNER))
        return self.value < other.value


@settings(max_examples=60)
@given(st.lists(st.one_of(st.integers(-5, 5), st.floats(-5, 5)), max_size=80), st.booleans())
def test_list_sort_comparisons_are_what_a_counting_key_counts(values, reentering):
    made = []

    class Counting:
        def __init__(self, value):
            self.value = value

        def __lt__(self, other):
            made.append(1)
            return self.value < other.value

    sorted(map(Counting, values))
    Reentering.inner_counts = []
    counted = _trace.list_sort_comparisons([Reentering(v) for v in values] if reentering else values)
    assert counted == len(made)
    assert set(Reentering.inner_counts) <= {_trace.list_sort_comparisons(INNER)}


def test_list_sort_comparisons_raise_what_the_elements_raise():
    with pytest.raises(TypeError, match="'<' not supported"):
        _trace.list_sort_comparisons([1, "a"])
