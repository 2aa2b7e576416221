"""The two hash tables of quorvil.hashing against small pure-Python models, and their Python bindings."""

import copy
import gc
import sys
import threading
import time
import weakref

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from quorvil.hashing import open_addressing_hash_table, separate_chaining_hash_table

MASK = 2**64 - 1
EMPTY, DELETED, OCCUPIED = range(3)


class OpenAddressingModel:
    """Linear probing with one hash call per probe, the slot read only after its hash call."""

    def __init__(self, size, hash_function):
        self.size = size
        self.hash = hash_function
        self.slots = [None] * size
        self.states = [EMPTY] * size

    def index(self, key, probe):
        return (self.hash(key) % self.size + probe) % self.size

    def insert(self, key):
        for probe in range(self.size):
            index = self.index(key, probe)
            if self.states[index] != OCCUPIED:
                self.slots[index], self.states[index] = key, OCCUPIED
                return True, probe + 1
        return False, self.size

    def walk(self, key):
        for probe in range(self.size):
            index = self.index(key, probe)
            if self.states[index] == OCCUPIED and self.slots[index] == key:
                return index, probe + 1
            if self.states[index] == EMPTY:
                return None, probe + 1
        return None, self.size

    def remove(self, key):
        index, probes = self.walk(key)
        if index is not None:
            self.slots[index], self.states[index] = None, DELETED
        return index is not None, probes

    def search(self, key):
        index, probes = self.walk(key)
        return index is not None, probes


class ChainingModel:
    """One hash call per operation; newest key first; a table without buckets finds nothing."""

    def __init__(self, size, hash_function):
        self.hash = hash_function
        self.buckets = [[] for _ in range(size)]

    def find(self, key):
        """The key's chain and the key's index in it (None when absent)."""
        chain = self.buckets[self.hash(key) % len(self.buckets)]
        return chain, chain.index(key) if key in chain else None

    def insert(self, key):
        if not self.buckets:
            return False, 0
        chain, index = self.find(key)
        if index is not None:
            return False, index + 1
        chain.insert(0, key)
        return True, len(chain) - 1

    def remove(self, key):
        if not self.buckets:
            return False, 0
        chain, index = self.find(key)
        if index is None:
            return False, len(chain)
        del chain[index]
        return True, index + 1

    def search(self, key):
        if not self.buckets:
            return False, 0
        chain, index = self.find(key)
        return (False, len(chain)) if index is None else (True, index + 1)


TABLES = [
    pytest.param(open_addressing_hash_table, OpenAddressingModel, id="open_addressing"),
    pytest.param(separate_chaining_hash_table, ChainingModel, id="separate_chaining"),
]
TABLE_CLASSES = [open_addressing_hash_table, separate_chaining_hash_table]
OPERATIONS = ["insert", "remove", "search"]

# Negative keys under the identity mask hash close to 2^64, where hash + probe would wrap.
HASHES = {
    "identity": lambda key: key & MASK,
    "multiplicative": lambda key: (key * 0x9E3779B97F4A7C15) & MASK,
    "python hash": lambda key: hash(key) & MASK,
    "three values": lambda key: key % 3,
    "near 2^64": lambda key: MASK - key % 4,
}


def flag_and_count(result):
    """Check the shape of a result and drop its time."""
    succeeded, (elapsed, count) = result
    assert type(succeeded) is bool and type(elapsed) is int and type(count) is int
    assert elapsed >= 0
    return succeeded, count


class ScriptedHash:
    """Counts its calls and, on the scheduled call numbers, re-enters `table` with another operation."""

    def __init__(self, function, reentries=None):
        self.function = function
        self.reentries = reentries or {}
        self.table = None
        self.calls = 0
        self.log = []
        self.depth = 0

    def __call__(self, key):
        self.calls += 1
        if self.calls in self.reentries and self.depth == 0:
            operation, inner_key = self.reentries[self.calls]
            self.depth += 1
            try:
                self.log.append(normalise(getattr(self.table, operation)(inner_key)))
            finally:
                self.depth -= 1
        return self.function(key)


def normalise(result):
    """A native result without its time; a model's result, which has none, as it is."""
    return flag_and_count(result) if isinstance(result[1], tuple) else result


def run_scripted(table_class, size, hash_function, operations, reentries):
    hasher = ScriptedHash(hash_function, reentries)
    table = table_class(size, hasher)
    hasher.table = table
    results = []
    for operation, key in operations:
        before = hasher.calls
        results.append((normalise(getattr(table, operation)(key)), hasher.calls - before))
    hasher.table = None  # the table holds the hasher: break the cycle
    return results, hasher.log


keys = st.one_of(st.integers(-6, 12), st.sampled_from([-(2**31), 2**31 - 1]))
steps = st.tuples(st.sampled_from(OPERATIONS), keys)


@pytest.mark.parametrize(("table_class", "model_class"), TABLES)
@settings(max_examples=300, deadline=None)
@given(
    size=st.integers(0, 7),
    hash_name=st.sampled_from(sorted(HASHES)),
    operations=st.lists(steps, max_size=40),
    reentries=st.dictionaries(st.integers(1, 80), steps, max_size=3),
)
def test_tables_agree_with_their_models(table_class, model_class, size, hash_name, operations, reentries):
    # Flags, counts and the number of hash calls of every operation, including operations that a hash
    # call starts on the same table in the middle of another one.
    function = HASHES[hash_name]
    assert run_scripted(table_class, size, function, operations, reentries) == run_scripted(
        model_class, size, function, operations, reentries
    )


@settings(max_examples=200)
@given(size=st.integers(1, 12), offsets=st.lists(st.integers(0, 12), min_size=1, max_size=4))
@example(size=3, offsets=[0])  # every hash value is 2^64 - 1
def test_hash_values_near_2_to_64_still_fill_every_slot(size, offsets):
    # Hash values so close to 2^64 that hash + probe passes it: the probe sequence must still visit
    # every slot once, so exactly `size` inserts succeed and each key stays findable.
    table = open_addressing_hash_table(size, lambda key: MASK - offsets[key % len(offsets)])
    assert [table.insert(key)[0] for key in range(size + 1)] == [True] * size + [False]
    assert all(table.search(key)[0] for key in range(size))


churn = st.lists(st.tuples(st.sampled_from(["insert", "insert", "remove"]), st.integers(0, 80)), max_size=400)


@settings(max_examples=60)
@given(size=st.integers(1, 5), operations=churn)
def test_chaining_reuses_removed_nodes_soundly(size, operations):
    # Long runs of inserts and removes over more keys than the node pool hands out at once, so that
    # freed nodes are reused in other chains while the pool also grows.
    table, model = separate_chaining_hash_table(size, lambda key: key), ChainingModel(size, lambda key: key)
    for operation, key in operations:
        assert flag_and_count(getattr(table, operation)(key)) == getattr(model, operation)(key)
    assert [flag_and_count(table.search(key)) for key in range(81)] == [model.search(key) for key in range(81)]


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_zero_slots_answer_absent_without_hashing(table_class):
    for hash_function in (None, pytest.fail):
        table = table_class(0, hash_function)
        assert [flag_and_count(getattr(table, op)(7)) for op in OPERATIONS * 2] == [(False, 0)] * 6


class Boom(Exception):
    pass


BAD_RESULTS = [
    pytest.param(Boom("raised by the hash"), None, id="raises"),
    pytest.param(-1, RuntimeError, id="negative"),
    pytest.param(2**64, RuntimeError, id="too large"),
    pytest.param(0.0, RuntimeError, id="float"),
    pytest.param("3", RuntimeError, id="str"),
    pytest.param(None, RuntimeError, id="None"),
]


class FailOnCall:
    """The identity hash, except that call number `fail_on` raises `bad` or returns it."""

    def __init__(self, bad):
        self.bad = bad
        self.calls = 0
        self.fail_on = None

    def __call__(self, key):
        self.calls += 1
        if self.calls != self.fail_on:
            return key
        if isinstance(self.bad, Exception):
            raise self.bad
        return self.bad


def hash_calls(model, operation, key):
    twin = copy.deepcopy(model)
    twin.hash = counter = FailOnCall(None)
    getattr(twin, operation)(key)
    return counter.calls


@pytest.mark.parametrize(("table_class", "model_class"), TABLES)
@pytest.mark.parametrize(("bad", "error"), BAD_RESULTS)
def test_failing_hash_call_leaves_the_table_unchanged(table_class, model_class, bad, error):
    # Each operation fails on the last hash call it would make, right before it would change the table.
    hasher = FailOnCall(bad)
    table, model = table_class(5, hasher), model_class(5, lambda key: key)
    for key in (1, 6):
        table.insert(key)
        model.insert(key)
    for operation, key in [("insert", 11), ("remove", 6), ("insert", 1), ("search", 1)]:
        hasher.calls, hasher.fail_on = 0, hash_calls(model, operation, key)
        with pytest.raises(error or Boom) as raised:
            getattr(table, operation)(key)
        assert error or raised.value is bad  # the callable's own exception, not a copy
    hasher.fail_on = None
    probes = (1, 6, 11, 16)
    assert [flag_and_count(table.search(key)) for key in probes] == [model.search(key) for key in probes]


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_none_as_hash_makes_every_operation_fail(table_class):
    table = table_class(3, None)
    for operation in OPERATIONS:
        with pytest.raises(RuntimeError):
            getattr(table, operation)(1)


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_arguments_outside_the_native_types_are_refused(table_class):
    table = table_class(4, lambda key: key & MASK)
    for key in (-(2**31), 2**31 - 1):
        assert table.insert(key)[0]
    for key in (2**31, -(2**31) - 1, 1.0, "1"):
        with pytest.raises(TypeError):
            table.insert(key)
    for size, hash_function in [(-1, abs), (1.0, abs), (3, 5)]:
        with pytest.raises(TypeError):
            table_class(size, hash_function)
    for size in (2**64 - 1, 2**62):
        with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
            table_class(size, abs)
    with pytest.raises(MemoryError, match=r"of 1125899906842624 (slots|buckets) needs more than the \d+ bytes"):
        table_class(2**50, abs)
    assert [table.search(key)[0] for key in (-(2**31), 2**31 - 1, 0)] == [True, True, False]


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_signatures(table_class):
    name = f"quorvil.hashing.{table_class.__name__}"
    assert table_class.__module__ == "quorvil.hashing"
    assert table_class.__doc__ is None
    assert table_class.__init__.__doc__ == f"__init__(self: {name}, arg0: int, arg1: Callable[[int], int]) -> None\n"
    for operation in OPERATIONS:
        assert getattr(table_class, operation).__doc__ == (
            f"{operation}(self: {name}, arg0: int) -> Tuple[bool, Tuple[int, int]]\n"
        )


def test_classes_are_registered_in_order():
    import quorvil.hashing

    assert [name for name in vars(quorvil.hashing) if not name.startswith("__")] == [
        "open_addressing_hash_table",
        "separate_chaining_hash_table",
    ]


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_reentrant_removal_of_the_key_being_removed(table_class):
    # The inner remove frees the very node or slot the outer one is after, while the outer one waits in
    # its hash call; the outer one must then see the key gone.
    reentering = {}

    def hash_function(key):
        table = reentering.pop("table", None)
        if table is not None:
            assert flag_and_count(table.remove(key))[0]
        return key

    table = table_class(5, hash_function)
    for key in (1, 6, 11):
        table.insert(key)
    reentering["table"] = table
    assert table.remove(6)[0] is False
    assert [table.search(key)[0] for key in (1, 6, 11)] == [True, False, True]


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_threads_interleaving_at_hash_calls_keep_the_table_consistent(table_class):
    def work(keys):
        for key in keys:
            assert table.insert(key)[0]
        for key in keys[::2]:
            assert table.remove(key)[0]

    def yielding_hash(key):
        time.sleep(0)  # hands the interpreter lock to the other thread mid-operation
        return key & MASK

    table = table_class(211, yielding_hash)
    batches = [list(range(first, 150, 3)) for first in range(3)]
    threads = [threading.Thread(target=work, args=(batch,)) for batch in batches]
    switch_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
    finally:
        sys.setswitchinterval(switch_interval)
    assert not any(thread.is_alive() for thread in threads)
    for batch in batches:
        assert [table.search(key)[0] for key in batch] == [index % 2 == 1 for index in range(len(batch))]


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_table_releases_its_hash_function(table_class):
    class Hash:
        def __call__(self, key):
            if key < 0:
                raise Boom
            return key

    hash_function = Hash()
    references = sys.getrefcount(hash_function)
    table = table_class(8, hash_function)
    for operation, key in zip(OPERATIONS * 20, range(60)):
        getattr(table, operation)(key)
    try:
        table.search(-1)
    except Boom:
        pass
    assert sys.getrefcount(hash_function) == references + 1  # the table's own reference, no more
    gone = weakref.ref(hash_function)
    del hash_function
    assert gone() is not None
    del table
    gc.collect()
    assert gone() is None


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_a_table_in_a_cycle_with_its_hash_function_is_collected(table_class):
    class Hash:
        def __call__(self, key):
            return key

    hash_function = Hash()
    hash_function.table = table_class(4, hash_function)
    assert hash_function.table.insert(1)[0]
    assert hash_function in gc.get_referents(hash_function.table)
    gone = weakref.ref(hash_function)
    del hash_function
    gc.collect()
    assert gone() is None


@pytest.mark.parametrize("table_class", TABLE_CLASSES)
def test_collector_passes_over_a_table_without_init(table_class):
    table = table_class.__new__(table_class)
    assert gc.get_referents(table) == [table_class]
    del table
    gc.collect()
