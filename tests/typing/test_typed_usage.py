"""Every entry point called as a typed program would call it, checked twice: mypy --strict over this file
checks the stubs (the calls marked `type: ignore[...]` must be rejected, or the unused ignore fails the
check), and pytest runs it against the module, so that what the stubs promise is what the module does."""

from collections.abc import Callable
from datetime import timedelta
from typing import assert_type

import pytest

import quorvil
from quorvil import dynamic_programming, graph, greedy, hashing, sorting
from quorvil.graph import Graph

Solver = Callable[[int, list[int], list[int]], tuple[timedelta, int, list[int]]]
Table = type[hashing.open_addressing_hash_table] | type[hashing.separate_chaining_hash_table]


def test_submodules_are_attributes_of_the_module() -> None:
    assert quorvil.sorting is sorting
    assert quorvil.graph is graph


def test_vectors_behave_as_mutable_sequences() -> None:
    numbers = sorting.vector_int([3, 1, 2])
    numbers.append(0)
    numbers.extend([5])
    numbers.extend(sorting.vector_int(range(2)))
    numbers.insert(0, 9)
    numbers[1] = 4
    del numbers[0]
    assert_type(numbers[0], int)
    assert_type(numbers[1:], sorting.vector_int)
    assert_type(numbers.pop(), int)
    assert_type(list(numbers), list[int])
    assert numbers.count(4) == 1 and 4 in numbers and len(numbers) == 6 and numbers
    numbers.remove(4)
    assert numbers == sorting.vector_int([1, 2, 0, 5, 0]) and numbers != sorting.vector_int()
    assert_type(sorting.vector_float([0.5]).pop(0), float)
    assert_type(next(iter(sorting.vector_string(["a"]))), str)
    numbers.clear()
    assert not numbers
    with pytest.raises(TypeError):
        numbers.append("7")  # type: ignore[arg-type]


def test_engines_sort_native_vectors_and_lists() -> None:
    strategy = sorting.pivot.MEDIAN_OF_THREE
    assert_type(strategy.value, int)
    assert sorting.pivot(strategy.value) == strategy and strategy.name == "MEDIAN_OF_THREE"
    numbers = sorting.vector_int([2, 1])
    elapsed = sorting.quicksort_int(strategy).sort(numbers)
    assert_type(elapsed, timedelta)
    assert list(numbers) == [1, 2]
    assert_type(sorting.quicksort_float(sorting.pivot.FIRST).sort([2.5, 1.0]), timedelta)
    assert_type(sorting.quicksort_vec_string(sorting.pivot.LAST).sort(sorting.vector_string(["b", "a"])), timedelta)
    assert_type(sorting.quicksort_string(sorting.pivot.MIDDLE).sort("quorvil"), timedelta)
    with pytest.raises(TypeError):
        sorting.quicksort_int(strategy).sort(sorting.vector_float([1.0]))  # type: ignore[arg-type]


@pytest.mark.parametrize("solve", [dynamic_programming.knapsack, greedy.knapsack])
def test_knapsack_solvers(solve: Solver) -> None:
    elapsed, value, chosen = solve(50, [60, 100, 120], [10, 20, 30])
    assert elapsed >= timedelta(0) and value > 0 and chosen


def test_knapsack_takes_any_sequence_of_ints_and_nothing_else() -> None:
    assert_type(dynamic_programming.knapsack(5, (3, 4), range(1, 3)), tuple[timedelta, int, list[int]])
    assert_type(greedy.knapsack(5, (3, 4), range(1, 3)), tuple[timedelta, int, list[int]])
    with pytest.raises(TypeError):
        dynamic_programming.knapsack("50", [1], [1])  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        greedy.knapsack(50, [1.5], [1])  # type: ignore[list-item]


@pytest.mark.parametrize("table_type", [hashing.open_addressing_hash_table, hashing.separate_chaining_hash_table])
def test_hash_tables(table_type: Table) -> None:
    identity: Callable[[int], int] = lambda key: key  # noqa: E731
    table = table_type(5, identity)
    stored, (nanoseconds, count) = table.insert(6)
    assert_type(stored, bool)
    assert_type(nanoseconds, int)
    assert stored and nanoseconds >= 0 and count >= 0
    assert table.search(6)[0] and table.remove(6)[0]
    with pytest.raises(TypeError):
        table.insert(1.5)  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        table_type("5", identity)  # type: ignore[arg-type]


def test_graph_and_spanning_trees() -> None:
    g = Graph({1: {(2, 5)}, 2: {(1, 5)}})
    g.add_vertex(3)
    g.add_edge(2, 3, 1)
    assert_type(Graph(g).get_vertices(), set[int])
    assert_type(g.get_edges(), list[tuple[int, int, int]])
    assert_type(g.get_edges(2), set[tuple[int, int]])
    assert_type(g.get_adjacent_vertices(2), set[int])
    assert g.get_edge_weight(2, 3) == 1 and g.to_string()
    assert_type(graph.kruskal(g), tuple[Graph, timedelta, int])
    tree, elapsed, steps = graph.prim(graph=g)
    assert_type(tree, Graph)
    assert tree.get_vertices() == {1, 2, 3} and steps > 0 and elapsed >= timedelta(0)
    with pytest.raises(TypeError):
        g.add_edge(1, 2, 0.5)  # type: ignore[arg-type]
