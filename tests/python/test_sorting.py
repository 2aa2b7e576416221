"""quorvil.sorting: the quicksort classes, the pivot enumeration and the native vector types they sort."""

import datetime
import math
import random
import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quorvil import sorting

STRATEGIES = list(sorting.pivot.__members__.values())

# name: (quicksort class, vector type, key -> element, sort key of the reference order)
KINDS = {
    "int": (sorting.quicksort_int, sorting.vector_int, lambda k: k * 5_000_011, None),
    "float": (sorting.quicksort_float, sorting.vector_float, lambda k: k * 0.25, None),
    # std::string compares bytes, so the reference order is that of the UTF-8 encodings.
    "string": (sorting.quicksort_vec_string, sorting.vector_string, lambda k: f"k{k:+04d}é", str.encode),
}


def shapes():
    rng = random.Random(7)
    return {
        "empty": [],
        "single": [5],
        "random": [rng.randint(-200, 200) for _ in range(500)],
        "sorted": list(range(-150, 150)),
        "reversed": list(range(150, -150, -1)),
        "all-equal": [3] * 200,
        "few-distinct": [rng.randint(0, 3) for _ in range(300)],
    }


@pytest.mark.parametrize("strategy", STRATEGIES, ids=str)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(("shape", "keys"), shapes().items(), ids=list(shapes()))
def test_vectors_are_sorted_in_place(kind, strategy, shape, keys):
    engine_type, vector_type, element, order = KINDS[kind]
    items = [element(k) for k in keys]
    vector = vector_type(items)
    elapsed = engine_type(strategy).sort(vector)
    assert isinstance(elapsed, datetime.timedelta)
    assert elapsed >= datetime.timedelta(0)
    assert list(vector) == sorted(items, key=order)


@pytest.mark.parametrize("strategy", STRATEGIES, ids=str)
@pytest.mark.parametrize("kind", KINDS)
def test_lists_are_sorted_as_copies_and_left_untouched(kind, strategy):
    engine_type, _, element, _ = KINDS[kind]
    items = [element(k) for k in (3, 1, 2)]
    assert isinstance(engine_type(strategy).sort(items), datetime.timedelta)
    assert items == [element(k) for k in (3, 1, 2)]


def test_written_examples():
    numbers = sorting.vector_int([3, 1, 2])
    sorting.quicksort_int(sorting.pivot.FIRST).sort(numbers)
    assert repr(numbers) == "vector_int[1, 2, 3]"

    reals = sorting.vector_float([2.5, -1.0, 0.0])
    sorting.quicksort_float(sorting.pivot.MIDDLE).sort(reals)
    assert list(reals) == [-1.0, 0.0, 2.5]


@given(
    st.sampled_from(STRATEGIES),
    st.one_of(
        st.tuples(st.just("int"), st.lists(st.integers(-(2**31), 2**31 - 1))),
        st.tuples(st.just("float"), st.lists(st.floats(width=32, allow_nan=False))),
        st.tuples(st.just("string"), st.lists(st.text(max_size=4))),
    ),
)
def test_sorted_like_the_reference_order(strategy, case):
    kind, items = case
    engine_type, vector_type, _, order = KINDS[kind]
    vector = vector_type(items)
    engine_type(strategy).sort(vector)
    assert list(vector) == sorted(items, key=order)


@given(st.sampled_from(STRATEGIES), st.lists(st.floats(width=32)))
def test_nan_goes_after_every_number(strategy, items):
    vector = sorting.vector_float(items)
    sorting.quicksort_float(strategy).sort(vector)
    numbers = sorted(x for x in items if not math.isnan(x))
    assert list(vector)[: len(numbers)] == numbers
    assert all(math.isnan(x) for x in list(vector)[len(numbers) :])


def written_quicksort(items, strategy):
    """The floats as quicksort leaves them when each step is carried out as written, for the strategies without
    chance: count the elements below the pivot, place it, then swap each pair that a scan from either end
    stops at. A NaN pivot ranks above every number, so only numbers precede it."""
    a = list(items)

    def partition(lo, hi):
        q = {"FIRST": lo, "MIDDLE": lo + (hi - lo) // 2, "LAST": hi}[strategy]
        pivot = a[q]
        precedes = (lambda x: not math.isnan(x)) if math.isnan(pivot) else (lambda x: x < pivot)
        p = lo + sum(precedes(x) for x in a[lo : hi + 1])
        a[q], a[p] = a[p], a[q]
        i, j = lo, hi
        while i < p and j > p:
            while precedes(a[i]):
                i += 1
            while not precedes(a[j]):
                j -= 1
            if i < j:
                a[i], a[j] = a[j], a[i]
        return p

    pending = [(0, len(a) - 1)]
    while pending:
        lo, hi = pending.pop()
        if lo < hi:
            p = partition(lo, hi)
            pending += [(lo, p - 1), (p + 1, hi)]
    return a


def bits(floats):
    return [struct.pack("<d", x) for x in floats]


# Values that compare equal yet differ in their bits (±0.0, NaNs of either sign), and the bounds of the type.
AWKWARD_FLOATS = st.sampled_from([0.0, -0.0, math.nan, -math.nan, math.inf, -math.inf, 3.4e38, -3.4e38, 1e-45, 1.5])


@settings(max_examples=200)
@given(
    st.sampled_from(["FIRST", "MIDDLE", "LAST"]),
    # Lengths up to a few blocks of the partition step, which gathers its pairs 128 elements at a time.
    st.integers(2, 600).flatmap(
        lambda n: st.lists(st.one_of(AWKWARD_FLOATS, st.floats(width=32)), min_size=n, max_size=n)
    ),
)
def test_floats_end_in_the_places_the_written_steps_give(strategy, items):
    vector = sorting.vector_float(items)
    stored = list(vector)  # as single-precision values, which compare as the engine compares them
    sorting.quicksort_float(sorting.pivot.__members__[strategy]).sort(vector)
    assert bits(vector) == bits(written_quicksort(stored, strategy))


def test_nan_example():
    nan = float("nan")
    vector = sorting.vector_float([nan, 1.0, nan, -3.0, float("inf"), nan, 0.5])
    sorting.quicksort_float(sorting.pivot.MEDIAN_OF_THREE).sort(vector)
    assert list(vector)[:4] == [-3.0, 0.5, 1.0, float("inf")]
    assert all(math.isnan(x) for x in list(vector)[4:])


@pytest.mark.parametrize("strategy", STRATEGIES, ids=str)
@pytest.mark.parametrize("text", ["", "x", "banana", "ünïcødé", b"\xe9Ab", bytearray(b"dcba")])
def test_strings_are_sorted_as_copies(strategy, text):
    original = text[:]
    assert isinstance(sorting.quicksort_string(strategy).sort(text), datetime.timedelta)
    assert text == original


class TestPivot:
    def test_members_live_on_the_enumeration_only(self):
        assert not hasattr(sorting, "FIRST")
        assert list(sorting.pivot.__members__) == ["FIRST", "MIDDLE", "LAST", "MEDIAN_OF_THREE"]
        assert [int(p) for p in STRATEGIES] == [0, 1, 2, 3]
        assert [p.value for p in STRATEGIES] == [0, 1, 2, 3]

    def test_equality_is_by_type_and_value(self):
        assert sorting.pivot.FIRST != 0
        assert sorting.pivot(0) == sorting.pivot.FIRST
        assert hash(sorting.pivot(0)) == hash(sorting.pivot.FIRST) == 0
        with pytest.raises(TypeError):
            sorting.pivot.FIRST < sorting.pivot.LAST

    def test_text_forms(self):
        assert repr(sorting.pivot.MIDDLE) == "<pivot.MIDDLE: 1>"
        assert str(sorting.pivot.LAST) == "pivot.LAST"
        assert sorting.pivot(9).name == "???"
        assert sorting.pivot.__doc__ == "Members:\n\n  FIRST\n\n  MIDDLE\n\n  LAST\n\n  MEDIAN_OF_THREE"


@pytest.mark.parametrize("kind", KINDS)
def test_unknown_strategy_fails_only_when_a_partition_is_needed(kind):
    engine_type, vector_type, element, _ = KINDS[kind]
    engine = engine_type(sorting.pivot(5))
    for items in ([], [element(1)]):
        vector = vector_type(items)
        engine.sort(vector)
        assert list(vector) == items
    vector = vector_type([element(2), element(1)])
    with pytest.raises(RuntimeError, match="bad_function_call"):
        engine.sort(vector)
    assert list(vector) == [element(2), element(1)]
    with pytest.raises(RuntimeError, match="bad_function_call"):
        sorting.quicksort_string(sorting.pivot(5)).sort("ba")


@pytest.mark.parametrize(
    ("call", "argument"),
    [
        (sorting.quicksort_int, 0),
        (sorting.quicksort_int, None),
        (sorting.pivot, 2**31),
        (sorting.quicksort_int(sorting.pivot.FIRST).sort, None),
        (sorting.quicksort_int(sorting.pivot.FIRST).sort, (3, 1, 2)),
        (sorting.quicksort_int(sorting.pivot.FIRST).sort, [1, "2"]),
        (sorting.quicksort_float(sorting.pivot.FIRST).sort, sorting.vector_int([1])),
        (sorting.quicksort_vec_string(sorting.pivot.FIRST).sort, ["a", 1]),
        (sorting.quicksort_string(sorting.pivot.FIRST).sort, 5),
        (sorting.quicksort_string(sorting.pivot.FIRST).sort, ["a"]),
    ],
)
def test_arguments_that_match_no_signature(call, argument):
    with pytest.raises(TypeError, match="incompatible"):
        call(argument)


VECTOR_NAMES = {
    "quicksort_int": "std::vector<int, std::allocator<int> >",
    "quicksort_float": "std::vector<float, std::allocator<float> >",
    "quicksort_vec_string": "std::vector<std::__cxx11::basic_string<char, std::char_traits<char>, "
    "std::allocator<char> >, std::allocator<std::__cxx11::basic_string<char, std::char_traits<char>, "
    "std::allocator<char> > > >",
    "quicksort_string": "str",
}


@pytest.mark.parametrize(("name", "container"), VECTOR_NAMES.items())
def test_signatures(name, container):
    engine_type = getattr(sorting, name)
    assert engine_type.__doc__ is None
    assert engine_type.__init__.__doc__ == (
        f"__init__(self: quorvil.sorting.{name}, arg0: quorvil.sorting.pivot) -> None\n"
    )
    assert engine_type.sort.__doc__ == (
        f"sort(self: quorvil.sorting.{name}, arg0: {container}) -> datetime.timedelta\n"
    )


def test_vector_types_follow_the_engines_in_order():
    assert [name for name in vars(sorting) if name.startswith("vector_")] == [
        "vector_int",
        "vector_float",
        "vector_string",
    ]
    assert list(sorting.vector_float((1.5, 2))) == [1.5, 2.0]
    assert sorting.vector_string.count.__doc__ == (
        "count(self: quorvil.sorting.vector_string, x: str) -> int\n\n"
        "Return the number of times ``x`` appears in the list\n"
    )
