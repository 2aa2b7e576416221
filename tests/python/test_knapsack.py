"""The exact and the greedy knapsack solvers, against brute force and a reference ordering."""

import datetime
import itertools
from fractions import Fraction

import pytest
from hypothesis import given
from hypothesis import strategies as st

from quorvil import dynamic_programming, greedy

SOLVERS = [dynamic_programming.knapsack, greedy.knapsack]
INT64 = (-(2**63), 2**63 - 1)


def best_value(capacity, values, weights, items):
    """The largest total value of a subset of ``items`` that fits ``capacity``, by brute force."""
    return max(
        sum(values[k] for k in subset)
        for size in range(len(items) + 1)
        for subset in itertools.combinations(items, size)
        if sum(weights[k] for k in subset) <= capacity
    )


def exact_reference(capacity, values, weights):
    """Walk back from the last item, leaving out every item the best value can still do without."""
    if capacity == 0:
        return 0, []
    best = remaining = best_value(capacity, values, weights, range(len(weights)))
    chosen = []
    for k in reversed(range(len(weights))):
        if remaining <= 0:
            break
        if best_value(capacity, values, weights, range(k)) != remaining:
            chosen.append(k)
            remaining -= values[k]
            capacity -= weights[k]
    return best, chosen


def ratio_key(k, values, weights):
    """Best value per weight first; zero weights rank by the sign of their value."""
    if weights[k] == 0:
        return (0,) if values[k] > 0 else (2,) if values[k] < 0 else (1, 0)
    return (1, -Fraction(values[k], weights[k]))


def greedy_reference(capacity, values, weights):
    """Stable order by ratio (what the solver gives for up to 16 items), then take whatever fits."""
    total, chosen = 0, []
    for k in sorted(range(len(weights)), key=lambda k: ratio_key(k, values, weights)):
        if weights[k] <= capacity:
            chosen.append(k)
            total += values[k]
            capacity -= weights[k]
    return total, chosen


@st.composite
def instances(draw, max_items, weights=st.integers(0, 12), values=st.integers(-5, 40)):
    count = draw(st.integers(0, max_items))
    return (
        draw(st.integers(0, 30)),
        draw(st.lists(values, min_size=count, max_size=count + 2)),
        draw(st.lists(weights, min_size=count, max_size=count)),
    )


@given(instances(max_items=8))
def test_exact_solver_matches_brute_force(instance):
    capacity, values, weights = instance
    elapsed, best, chosen = dynamic_programming.knapsack(capacity, values, weights)
    assert isinstance(elapsed, datetime.timedelta) and elapsed >= datetime.timedelta(0)
    assert (best, chosen) == exact_reference(capacity, values, weights)


def full_table_reference(capacity, values, weights):
    """The whole table, every cell checked against the 64-bit range; ``None`` where a cell leaves it."""
    row = [0] * (capacity + 1)
    rows = [row]
    for value, weight in zip(values, weights):
        with_item = [value + row[j - weight] if j >= weight else None for j in range(capacity + 1)]
        if any(w is not None and not INT64[0] <= w <= INT64[1] for w in with_item):
            return None
        row = [max(above, w) if w is not None else above for above, w in zip(row, with_item)]
        rows.append(row)
    best = remaining = row[capacity]
    chosen = []
    for k in reversed(range(len(weights))):
        if remaining <= 0:
            break
        if rows[k][capacity] != remaining:
            chosen.append(k)
            remaining -= values[k]
            capacity -= weights[k]
    return best, chosen


NEAR_THE_ENDS = st.sampled_from([0, 1, 3, -1, INT64[1], INT64[1] - 3, INT64[1] // 2, INT64[1] // 2 + 1, INT64[0]])


@given(
    instances(max_items=10, weights=st.integers(0, 90), values=st.integers(-3, 6) | NEAR_THE_ENDS).map(
        lambda instance: (instance[0] * 7, *instance[1:])
    )
)
def test_exact_solver_matches_the_full_table_across_words(instance):
    capacity, values, weights = instance
    expected = full_table_reference(capacity, values, weights) if capacity > 0 else (0, [])
    if expected is None:
        with pytest.raises(OverflowError, match="signed 64-bit range"):
            dynamic_programming.knapsack(capacity, values, weights)
    else:
        assert dynamic_programming.knapsack(capacity, values, weights)[1:] == expected


@given(instances(max_items=16))
def test_greedy_solver_matches_the_reference_ordering(instance):
    capacity, values, weights = instance
    elapsed, total, chosen = greedy.knapsack(capacity, values, weights)
    assert elapsed >= datetime.timedelta(0)
    assert (total, chosen) == greedy_reference(capacity, values, weights)


@given(instances(max_items=40, weights=st.integers(0, 2**62), values=st.integers(-(2**40), 2**40)))
def test_greedy_ratios_are_exact_for_large_numbers(instance):
    capacity, values, weights = instance
    _, total, chosen = greedy.knapsack(capacity, values, weights)
    keys = [ratio_key(k, values, weights) for k in chosen]
    assert keys == sorted(keys)
    assert total == sum(values[k] for k in chosen)
    assert sum(weights[k] for k in chosen) <= capacity


@pytest.mark.parametrize(
    ("capacity", "values", "weights", "exact", "greedy_result"),
    [
        (50, [60, 100, 120], [10, 20, 30], (220, [2, 1]), (160, [0, 1])),
        (5, [3, 3, 6], [2, 3, 5], (6, [1, 0]), (6, [0, 1])),
        (10, [10, 9, 1], [5, 6, 1], (11, [2, 0]), (11, [0, 2])),
        (1, [5, 3], [0, 1], (8, [1, 0]), (8, [0, 1])),
        (0, [5, 7], [0, 1], (0, []), (5, [0])),
        (5, [0, 4], [1, 2], (4, [1]), (4, [1, 0])),
        (3, [1, 2, 3, 99], [1, 1, 1], (6, [2, 1, 0]), (6, [2, 1, 0])),
    ],
)
def test_worked_examples(capacity, values, weights, exact, greedy_result):
    assert dynamic_programming.knapsack(capacity, values, weights)[1:] == exact
    assert greedy.knapsack(capacity, values, weights)[1:] == greedy_result


def test_greedy_negative_capacity_takes_nothing():
    assert greedy.knapsack(-3, [5, 7], [0, 1])[1:] == (0, [])


@pytest.mark.parametrize("capacity", [-2, -(2**63), 2**62])
def test_exact_capacity_beyond_a_vector_raises_value_error(capacity):
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        dynamic_programming.knapsack(capacity, [1], [1])


def test_exact_capacity_minus_one_raises_value_error():
    with pytest.raises(ValueError, match="capacity must be 0 or more, got -1"):
        dynamic_programming.knapsack(-1, [1], [1])


def test_exact_table_larger_than_memory_raises_memory_error():
    with pytest.raises(MemoryError, match=r"a table of 101 x 1000000000001 cells needs more than the \d+ bytes"):
        dynamic_programming.knapsack(10**12, [1] * 100, [1] * 100)


@pytest.mark.parametrize("solver", SOLVERS)
@pytest.mark.parametrize(
    ("values", "weights", "message"),
    [
        ([1, 2, 3], [1, -4, 2], "item 1 has negative weight -4"),
        ([1], [1, 1], "2 weights but only 1 values"),
    ],
)
def test_inputs_outside_the_contract_raise_value_error(solver, values, weights, message):
    with pytest.raises(ValueError, match=message):
        solver(10, values, weights)


@pytest.mark.parametrize("solver", SOLVERS)
def test_totals_beyond_64_bits_raise_overflow_error(solver):
    with pytest.raises(OverflowError, match="signed 64-bit range"):
        solver(2, [INT64[1], 1], [1, 1])


@pytest.mark.parametrize("solver", SOLVERS)
@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((10.0, [1], [1]), {}),
        ((10, "1", [1]), {}),
        ((2**63, [1], [1]), {}),
        ((10, [2**63], [1]), {}),
        ((), {"arg0": 10, "arg1": [1], "arg2": [1]}),
    ],
)
def test_unconvertible_arguments_raise_type_error(solver, args, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        solver(*args, **kwargs)


def test_both_solvers_share_name_signature_and_docstring():
    assert dynamic_programming.knapsack is not greedy.knapsack
    signature = "knapsack(arg0: int, arg1: List[int], arg2: List[int]) -> Tuple[datetime.timedelta, int, List[int]]"
    for solver in SOLVERS:
        assert solver.__name__ == "knapsack"
        assert solver.__doc__ == f"{signature}\n\nKnapsack Problem\n"


def test_any_sequence_is_accepted_as_a_list():
    assert dynamic_programming.knapsack(4, (10, 10), range(2, 4))[1:] == (10, [0])


@pytest.mark.parametrize("solver", SOLVERS)
def test_a_list_is_read_as_it_was_when_its_conversion_began(solver):
    class Clearing:
        def __index__(self):
            values.clear()
            return 10

    values = [Clearing(), 20]
    assert solver(7, values, [3, 4])[1:] == solver(7, [10, 20], [3, 4])[1:]
