"""The vector types of quorvil.sorting behave as Python lists, whatever the calls do to them meanwhile."""

import operator

import pytest
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, invariant, precondition, rule, run_state_machine_as_test

from quorvil import sorting

# name: (vector type, the elements it holds exactly, quicksort class, sort key of the reference order)
KINDS = {
    "int": (sorting.vector_int, st.integers(-(2**31), 2**31 - 1), sorting.quicksort_int, None),
    "float": (sorting.vector_float, st.floats(width=32, allow_nan=False), sorting.quicksort_float, None),
    # Up to 40 characters, beyond the in-place buffer of a short string, so that a stale or moved-from
    # string shows.
    "string": (
        sorting.vector_string,
        st.text(st.characters(codec="utf-8"), max_size=40),
        sorting.quicksort_vec_string,
        str.encode,
    ),
}

BOUNDS = st.none() | st.integers(-12, 12) | st.integers()
SLICES = st.builds(slice, BOUNDS, BOUNDS, st.none() | st.integers(-4, 4) | st.integers())
NONZERO_STEPS = st.none() | st.integers(-4, 4).filter(bool)
INDICES = st.integers(-12, 12)

# Changes made to the list or vector while a call is converting its arguments.
MUTATIONS = {
    "clear": lambda target: target.clear(),
    "delete every other": lambda target: target.__delitem__(slice(None, None, 2)),
    "grow": lambda target: target.extend(target[:4]),
}
# What an extend's source does before yielding one of its items.
SOURCE_EVENTS = [*MUTATIONS, "raise", "unconvertible"]
UNCONVERTIBLE = object()


class SourceFailed(Exception):
    pass


def source(target, items, at, event):
    for k, item in enumerate(items):
        if k == at:
            if event == "raise":
                raise SourceFailed
            if event == "unconvertible":
                yield UNCONVERTIBLE
            else:
                MUTATIONS[event](target)
        yield item


class MutatingIndex:
    """A slice bound whose conversion changes the list or vector being sliced."""

    def __init__(self, target, mutation, value):
        self.target, self.mutation, self.value = target, mutation, value

    def __index__(self):
        MUTATIONS[self.mutation](self.target)
        return self.value


# A list's own operation is the model except where the vector types differ by design:


def insert_within_bounds(target, index, item):
    # A position outside the list raises IndexError, where a list would clamp it.
    if not -len(target) <= index <= len(target):
        raise IndexError
    target.insert(index, item)


def extend_converted(target, items):
    # Every item is converted before any is appended, so a failure leaves the target as it was.
    items = list(items)
    if any(item is UNCONVERTIBLE for item in items):
        raise RuntimeError
    target.extend(items)


def assign_same_length(target, positions, items):
    # The bounds are converted once, as a list does it, and the assignment never resizes (a step of 1 included).
    step = 1 if positions.step is None else operator.index(positions.step)
    if step == 0:
        raise ValueError
    start, stop = (None if bound is None else operator.index(bound) for bound in (positions.start, positions.stop))
    plain = slice(start, stop, step)
    if len(target[plain]) != len(items):
        raise RuntimeError
    target[plain] = items


VECTOR_TYPES = tuple(vector_type for vector_type, *_ in KINDS.values())


def outcome(operation, target):
    try:
        result = operation(target)
    except Exception as error:  # noqa: BLE001 - the type of any error is compared
        return type(error)
    return ("value", list(result) if isinstance(result, (list, *VECTOR_TYPES)) else result)


def list_machine(kind):
    vector_type, elements, engine_type, sort_key = KINDS[kind]
    items_of = st.lists(elements, max_size=8)

    class ListMachine(RuleBasedStateMachine):
        def __init__(self):
            super().__init__()
            self.vector = vector_type()
            self.model = []
            self.iterators = []

        def check(self, operation, on_model=None):
            expected = outcome(on_model or operation, self.model)
            assert outcome(operation, self.vector) == expected

        def element(self, data):
            return data.draw(st.sampled_from(self.model) | elements if self.model else elements)

        @invariant()
        def holds_the_same_items(self):
            assert len(self.vector) == len(self.model)
            assert bool(self.vector) == bool(self.model)
            assert list(self.vector) == self.model
            if kind != "float":
                assert repr(self.vector) == f"{vector_type.__name__}[{', '.join(map(str, self.model))}]"

        @rule(item=elements)
        def append(self, item):
            self.check(lambda target: target.append(item))

        @rule(index=INDICES, item=elements)
        def insert(self, index, item):
            self.check(
                lambda target: target.insert(index, item), lambda target: insert_within_bounds(target, index, item)
            )

        @rule(items=items_of, form=st.sampled_from([list, tuple, iter, vector_type]))
        def extend(self, items, form):
            self.check(lambda target: target.extend(form(items)))

        @precondition(lambda self: len(self.model) < 64)
        @rule()
        def extend_from_itself(self):
            self.check(lambda target: target.extend(target))

        @rule(items=items_of, at=st.integers(0, 8), event=st.sampled_from(SOURCE_EVENTS))
        def extend_from_a_source_that_acts(self, items, at, event):
            self.check(
                lambda target: target.extend(source(target, items, at, event)),
                lambda target: extend_converted(target, source(target, items, at, event)),
            )

        @rule()
        def pop_last(self):
            self.check(lambda target: target.pop())

        @rule(index=INDICES)
        def pop(self, index):
            self.check(lambda target: target.pop(index))

        @rule(data=st.data())
        def remove(self, data):
            item = self.element(data)
            self.check(lambda target: target.remove(item))

        @rule(data=st.data())
        def count_and_contains(self, data):
            item = self.element(data)
            self.check(lambda target: (target.count(item), item in target))

        @rule()
        def clear(self):
            self.check(lambda target: target.clear())

        @rule(index=INDICES)
        def get_item(self, index):
            self.check(lambda target: target[index])

        @rule(index=INDICES, item=elements)
        def set_item(self, index, item):
            self.check(lambda target: target.__setitem__(index, item))

        @rule(index=INDICES)
        def delete_item(self, index):
            self.check(lambda target: target.__delitem__(index))

        @rule(positions=SLICES)
        def get_slice(self, positions):
            self.check(lambda target: target[positions])

        @rule(positions=SLICES)
        def delete_slice(self, positions):
            self.check(lambda target: target.__delitem__(positions))

        @rule(positions=SLICES, data=st.data(), form=st.sampled_from([list, vector_type]))
        def set_slice(self, positions, data, form):
            # Often as many items as the slice holds, otherwise any number.
            size = len(self.model[positions]) if positions.step != 0 else 0
            items = data.draw(st.lists(elements, min_size=size, max_size=size) | items_of if size <= 16 else items_of)
            self.check(
                lambda target: target.__setitem__(positions, form(items)),
                lambda target: assign_same_length(target, positions, items),
            )

        @rule(positions=SLICES)
        def set_slice_from_itself(self, positions):
            self.check(
                lambda target: target.__setitem__(positions, target),
                lambda target: assign_same_length(target, positions, target),
            )

        @rule(
            start=st.integers(-12, 12),
            stop=BOUNDS,
            step=NONZERO_STEPS,
            mutation=st.sampled_from(list(MUTATIONS)),
            action=st.sampled_from(["get", "delete", "assign itself"]),
        )
        def slice_whose_bound_changes_the_vector(self, start, stop, step, mutation, action):
            def positions(target):
                return slice(MutatingIndex(target, mutation, start), stop, step)

            if action == "get":
                self.check(lambda target: target[positions(target)])
            elif action == "delete":
                self.check(lambda target: target.__delitem__(positions(target)))
            else:
                self.check(
                    lambda target: target.__setitem__(positions(target), target),
                    lambda target: assign_same_length(target, positions(target), target),
                )

        @rule(data=st.data(), form=st.sampled_from([list, tuple, vector_type, "itself"]))
        def compare(self, data, form):
            items = data.draw(st.just(list(self.model)) | items_of)

            def other(target):
                return target if form == "itself" else form(items)

            self.check(lambda target: (target == other(target), target != other(target)))

        @rule(strategy=st.sampled_from(list(sorting.pivot.__members__.values())))
        def sort(self, strategy):
            engine_type(strategy).sort(self.vector)
            self.model.sort(key=sort_key)

        @rule(form=st.sampled_from(["copy", "iterable"]))
        def rebuild(self, form):
            # Iterators made before keep reading the old vector and the old list.
            self.vector = vector_type(self.vector) if form == "copy" else vector_type(x for x in self.vector)
            self.model = list(self.model)

        @precondition(lambda self: len(self.iterators) < 4)
        @rule()
        def start_iterating(self):
            iterator = iter(self.vector)
            assert iter(iterator) is iterator
            self.iterators.append((iterator, iter(self.model)))

        @precondition(lambda self: self.iterators)
        @rule(data=st.data())
        def advance(self, data):
            iterator, model_iterator = data.draw(st.sampled_from(self.iterators))
            assert outcome(next, iterator) == outcome(next, model_iterator)

    return ListMachine


@pytest.mark.parametrize("kind", KINDS)
def test_behaves_as_a_list(kind):
    run_state_machine_as_test(list_machine(kind))


# Each of these once crashed the interpreter or corrupted the vector; `e` makes an element from an int.
SNIPPETS = {
    "delete reversed": ("v = V(map(e, [1, 2, 3])); del v[::-1]; print(list(v))", []),
    "delete every other reversed": ("v = V(map(e, range(10))); del v[::-2]; print(list(v))", [0, 2, 4, 6, 8]),
    "iterate while growing": (
        "v = V(map(e, [0, 1])); it = iter(v); next(it)\nfor k in range(64): v.append(e(k))\nprint(list(it))",
        [1, *range(64)],
    ),
    "iterate while shrinking, then grow": (
        "v = V(map(e, range(5))); it = iter(v); next(it); v.clear(); assert list(it) == []\n"
        "v.extend(map(e, range(3))); print(list(it))",
        [],
    ),
    "extend from a source that clears and fails": (
        "v = V(map(e, [1, 2, 3, 4, 5]))\ndef g():\n    v.clear()\n    yield object()\n"
        "try:\n    v.extend(g())\nexcept RuntimeError:\n    pass\nprint(list(v))",
        [],
    ),
    "extend from a source that clears": (
        "v = V(map(e, [1, 2, 3, 4, 5]))\ndef g():\n    v.clear()\n    yield e(9)\nv.extend(g()); print(list(v))",
        [9],
    ),
    "extend from itself": ("v = V(map(e, [1, 2])); v.extend(v); print(list(v))", [1, 2, 1, 2]),
    "assign reversed from itself": ("v = V(map(e, [1, 2, 3, 4])); v[::-1] = v; print(list(v))", [4, 3, 2, 1]),
}
ELEMENTS = {"int": "int", "float": "float", "string": "lambda k: f'{k:02d}' * 20"}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(("snippet", "keys"), SNIPPETS.values(), ids=list(SNIPPETS))
def test_former_crashes_give_a_lists_result(run_python, kind, snippet, keys):
    code = f"from quorvil import sorting\nV = sorting.vector_{kind}\ne = {ELEMENTS[kind]}\n{snippet}\n"
    element = eval(ELEMENTS[kind])
    assert run_python(code) == f"{[element(k) for k in keys]}\n"
