"""Run-time helpers of the fuzz cases and their reference models.

Every reproducer carries the definitions it uses, copied from this file, so each top-level definition
here must stand on its own with the imports below and the other definitions it names.
"""

import contextlib
import gc
import operator
import os
import resource
import struct
import weakref
from collections.abc import Callable, Iterator
from decimal import Decimal
from fractions import Fraction

# Every submodule, though few are named here: generated cases and their reproducers run in this namespace.
from quorvil import dynamic_programming, graph, greedy, hashing, sorting  # noqa: F401


class Mismatch(AssertionError):
    """A result that differs from the reference model."""


class Boom(Exception):
    """Raised on purpose by the callables that a case hands to the module."""


TOLERATED = (TypeError, ValueError, IndexError, OverflowError, MemoryError, RuntimeError, Boom)


def tolerated() -> contextlib.suppress:
    """The exceptions a case may meet without it being a fault (SystemError is not one of them)."""
    return contextlib.suppress(*TOLERATED)


def check(ok: bool, what: str) -> None:
    if not ok:
        raise Mismatch(what)


def outcome(action: Callable[[], object]) -> tuple:
    """("ok", result) or ("raised", exception name): the module and its model may word errors differently."""
    try:
        return ("ok", action())
    except TOLERATED as error:
        return ("raised", type(error).__name__)


def agree(
    what: str,
    actual: Callable[[], object],
    expected: Callable[[], object],
    shape: Callable[[object], object] = lambda result: result,
) -> None:
    """Runs the module's call and the model's; both must raise, or return equal results after `shape`."""
    got = outcome(lambda: shape(actual()))
    want = outcome(expected)
    same = got[0] == want[0] and (got[0] == "raised" or got[1] == want[1])
    check(same, f"{what}: module gave {got!r}, model gave {want!r}")


class Idx:
    """An int whose conversion first runs `effect`, so that a container can change in the middle of a call."""

    def __init__(self, value: int, effect: Callable[[], object] | None = None) -> None:
        self.value = value
        self.effect = effect

    def __index__(self) -> int:
        if self.effect is not None:
            self.effect()
        return self.value

    def __repr__(self) -> str:
        return f"Idx({self.value})"


def refill(target: object, make: Callable[[list], object], items: list) -> None:
    """Replaces the contents of `target`; doing it twice leaves the same state as once."""
    target.clear()
    target.extend(make(items))


def feed(items: list, effect: Callable[[], object], at: int) -> Iterator:
    """Yields `items`, running `effect` before the item at position `at`."""
    for position, item in enumerate(items):
        if position == at:
            effect()
        yield item
    if at >= len(items):
        effect()


def boom() -> None:
    raise Boom("raised by the hash function")


def selfref_list() -> list:
    items = [1]
    items.append(items)
    return items


def to_int32(value: object) -> int:
    if isinstance(value, (float, str, bytes)) or value is None:
        raise TypeError(f"not an int: {value!r}")
    number = operator.index(value)
    if not -(2**31) <= number < 2**31:
        raise OverflowError(f"{number} does not fit in 32 bits")
    return number


def to_long(value: object) -> int:
    if isinstance(value, (float, str, bytes)) or value is None:
        raise TypeError(f"not an int: {value!r}")
    number = operator.index(value)
    if not -(2**63) <= number < 2**63:
        raise OverflowError(f"{number} does not fit in 64 bits")
    return number


def to_u64(value: object) -> int:
    """What the module's unsigned 64-bit conversion makes of a Python object."""
    if isinstance(value, (float, str, bytes)) or value is None:
        raise TypeError(f"not an unsigned int: {value!r}")
    if isinstance(value, (Decimal, Fraction)):
        value = int(value)
    number = operator.index(value)
    if not 0 <= number < 2**64:
        raise OverflowError(f"{number} is not an unsigned 64-bit int")
    return number


def to_float32(value: object) -> float:
    if isinstance(value, (str, bytes)) or value is None:
        raise TypeError(f"not a float: {value!r}")
    return struct.unpack("f", struct.pack("f", float(value)))[0]


def to_text(value: object) -> str:
    """A str, or bytes taken as UTF-8 (the module's string conversion takes both)."""
    if isinstance(value, bytes):
        return value.decode()
    if not isinstance(value, str):
        raise TypeError(f"not a str: {value!r}")
    return value


def position(value: object) -> int:
    """A position as the vector types take it: any index-like int that fits in a signed 64-bit int."""
    number = operator.index(value)
    if not -(2**63) <= number < 2**63:
        raise OverflowError(f"{number} does not fit in a position")
    return number


def resolve(key: slice, items: list) -> range:
    """The positions a slice selects, read as a list does: the bounds are converted before the length is taken."""
    step = 1 if key.step is None else operator.index(key.step)
    if step == 0:
        raise ValueError("slice step cannot be zero")
    start = None if key.start is None else operator.index(key.start)
    stop = None if key.stop is None else operator.index(key.stop)
    return range(len(items))[slice(start, stop, step)]


class ListModel(list):
    """A Python list with the differences the vector types keep: elements are converted, `insert` does not
    clamp its position, a slice assignment keeps the length, and `extend` converts everything first."""

    def __init__(self, items: list, convert: Callable[[object], object]) -> None:
        super().__init__(items)
        self.convert = convert

    def like(self, items: object) -> "ListModel":
        return ListModel([self.convert(item) for item in items], self.convert)

    def append(self, item: object) -> None:
        super().append(self.convert(item))

    def insert(self, where: object, item: object) -> None:
        where = position(where)
        item = self.convert(item)
        if where < 0:
            where += len(self)
        if not 0 <= where <= len(self):
            raise IndexError(where)
        super().insert(where, item)

    def extend(self, items: object) -> None:
        super().extend([self.convert(item) for item in items])

    def count(self, item: object) -> int:
        return super().count(self.convert(item))

    def remove(self, item: object) -> None:
        super().remove(self.convert(item))

    def pop(self, where: object = -1) -> object:
        return super().pop(position(where))

    def __contains__(self, item: object) -> bool:
        return super().__contains__(self.convert(item))

    def __getitem__(self, key: object) -> object:
        if isinstance(key, slice):
            return [super(ListModel, self).__getitem__(i) for i in resolve(key, self)]
        return super().__getitem__(position(key))

    def __setitem__(self, key: object, value: object) -> None:
        if not isinstance(key, slice):
            super().__setitem__(position(key), self.convert(value))
            return
        if value is self:
            # A list reads itself as the source only after the bounds' __index__ methods have run.
            positions = resolve(key, self)
            items = list(self)
        else:
            items = [self.convert(item) for item in value]
            positions = resolve(key, self)
        if len(positions) != len(items):
            raise ValueError("a slice assignment keeps the length")
        for where, item in zip(positions, items):
            super().__setitem__(where, item)

    def __delitem__(self, key: object) -> None:
        if not isinstance(key, slice):
            super().__delitem__(position(key))
            return
        for where in sorted(resolve(key, self), reverse=True):
            super().__delitem__(where)


def plain(result: object) -> object:
    """A list for any sequence result (vector or list), the result itself otherwise."""
    if isinstance(result, list) or type(result).__name__.startswith("vector_"):
        return list(result)
    return result


def same(vector: object, model: ListModel, op: Callable[[object, Callable], object], what: str) -> None:
    """Applies `op(target, make)` to the vector and to its list model; results and contents must agree."""
    make_vector = type(vector)
    agree(what, lambda: plain(op(vector, make_vector)), lambda: plain(op(model, model.like)))
    check(list(vector) == list(model), f"{what}: vector holds {list(vector)!r}, list model {list(model)!r}")


def step_iterator(iterator: Iterator) -> tuple:
    try:
        return ("item", next(iterator))
    except StopIteration:
        return ("stop",)


def advance(pairs: list, which: int, what: str) -> None:
    """Steps a vector's iterator and its list model's iterator together; a list's iterator is the reference."""
    if not pairs:
        return
    vector_iterator, model_iterator = pairs[which % len(pairs)]
    got = step_iterator(vector_iterator)
    want = step_iterator(model_iterator)
    check(got == want, f"{what}: vector iterator gave {got!r}, list iterator {want!r}")


def nan_last_sorted(items: list) -> list:
    numbers = sorted(item for item in items if item == item)
    return numbers + [item for item in items if item != item]


def sort_model(items: list, pivot_value: int, count: int) -> list:
    """A quicksort with a pivot value outside 0 to 3 refuses two or more elements and leaves them as they were."""
    if not 0 <= pivot_value <= 3 and count >= 2:
        raise RuntimeError("no such pivot strategy")
    return nan_last_sorted(items)


def comparable(items: list) -> list:
    """The items with NaN spelt out, so that lists holding NaN compare equal."""
    return ["nan" if item != item else item for item in items]


def checked_items(capacity: object, values: list, weights: list) -> tuple:
    """Converts knapsack inputs as the module does, refusing what it refuses before any work."""
    capacity = to_long(capacity)
    values = [to_long(value) for value in values]
    weights = [to_long(weight) for weight in weights]
    if len(values) < len(weights) or any(weight < 0 for weight in weights):
        raise ValueError("items outside the contract")
    return capacity, values, weights


def sort_expected(
    data: object, before: list, vector: str, convert: Callable[[object], object], pivot_value: int
) -> list:
    """A native vector is sorted in place; a list is converted into a copy that is sorted, and left as it is."""
    if type(data).__name__ == vector:
        return comparable(sort_model(before, pivot_value, len(before)))
    if not isinstance(data, list):
        raise TypeError("neither the native vector nor a list")
    converted = [convert(item) for item in data]
    sort_model(converted, pivot_value, len(converted))
    return comparable(list(data))


def text_length(data: object) -> int:
    """The bytes a str sort works on: UTF-8 of a str, or the bytes themselves."""
    if isinstance(data, bytes):
        return len(data)
    return len(to_text(data).encode())


def knapsack_best(capacity: object, values: list, weights: list) -> int:
    """The exact optimum by dynamic programming over capacities, in Python's unbounded ints."""
    capacity, values, weights = checked_items(capacity, values, weights)
    if capacity < 0:
        raise ValueError("negative capacity")
    if capacity == 0:
        return 0  # whatever the items, zero-weight ones included
    best = [0] * (capacity + 1)
    for value, weight in zip(values, weights):
        for room in range(capacity, weight - 1, -1):
            best[room] = max(best[room], best[room - weight] + value)
    if best[capacity] >= 2**63:
        raise OverflowError("total beyond 64 bits")
    return best[capacity]


def exact_selection(result: tuple, capacity: int, values: list, weights: list) -> object:
    """The best value of a knapsack result, or a description of why its chosen items do not add up to it."""
    _, best, chosen = result
    fits = sum(weights[i] for i in chosen if 0 <= i < len(weights)) <= capacity
    valid = chosen == sorted(set(chosen), reverse=True) and all(0 <= i < len(weights) for i in chosen)
    if valid and fits and sum(values[i] for i in chosen) == best:
        return best
    return ("chosen items do not make the reported best", best, chosen)


def greedy_expected(capacity: object, values: list, weights: list) -> tuple:
    """Items by value per weight, exactly, best first (ties in input order); each taken while it fits."""
    capacity, values, weights = checked_items(capacity, values, weights)

    def rank(item: int) -> tuple:
        value, weight = values[item], weights[item]
        if weight == 0:
            return (0, 0) if value > 0 else (2, 0) if value < 0 else (1, 0)
        return (1, -Fraction(value, weight))

    chosen, total, room = [], 0, capacity
    for item in sorted(range(len(weights)), key=rank):
        if weights[item] <= room:
            chosen.append(item)
            total += values[item]
            room -= weights[item]
    if not -(2**63) <= total < 2**63:
        raise OverflowError("total beyond 64 bits")
    return total, chosen


class OpenAddressingModel:
    """Linear probing, one hash call per probe: probe i examines ((hash mod size) + i) mod size."""

    def __init__(self, size: object, hash_function: object) -> None:
        self.size = table_size(size, hash_function)
        self.hash_function = hash_function
        self.slots = [None] * self.size
        self.occupied = [False] * self.size
        self.deleted = [False] * self.size

    def slot(self, key: int, probe: int) -> int:
        return (hash_value(self.hash_function, key) % self.size + probe) % self.size

    def insert(self, key: object) -> tuple:
        key = to_int32(key)
        for probe in range(self.size):
            index = self.slot(key, probe)
            if not self.occupied[index]:
                self.slots[index], self.occupied[index] = key, True
                return (True, probe + 1)
        return (False, self.size)

    def walk(self, key: int) -> tuple:
        for probe in range(self.size):
            index = self.slot(key, probe)
            if self.slots[index] == key:
                return (True, index, probe + 1)
            if not self.occupied[index] and not self.deleted[index]:
                return (False, index, probe + 1)
        return (False, 0, self.size)

    def remove(self, key: object) -> tuple:
        found, index, probes = self.walk(to_int32(key))
        if found:
            self.slots[index], self.occupied[index], self.deleted[index] = None, False, True
        return (found, probes)

    def search(self, key: object) -> tuple:
        found, _, probes = self.walk(to_int32(key))
        return (found, probes)


class ChainingModel:
    """One chain per bucket, newest first, each key at most once, one hash call per operation."""

    def __init__(self, size: object, hash_function: object) -> None:
        self.size = table_size(size, hash_function)
        self.hash_function = hash_function
        self.chains = {}

    def find(self, key: object) -> tuple:
        key = to_int32(key)
        if self.size == 0:
            return key, [], None, 0
        chain = self.chains.setdefault(hash_value(self.hash_function, key) % self.size, [])
        for compared, stored in enumerate(chain, start=1):
            if stored == key:
                return key, chain, compared - 1, compared
        return key, chain, None, len(chain)

    def insert(self, key: object) -> tuple:
        key, chain, match, compared = self.find(key)
        if match is None and self.size:
            chain.insert(0, key)
        return (match is None and self.size > 0, compared)

    def remove(self, key: object) -> tuple:
        _, chain, match, compared = self.find(key)
        if match is not None:
            del chain[match]
        return (match is not None, compared)

    def search(self, key: object) -> tuple:
        _, _, match, compared = self.find(key)
        return (match is not None, compared)


def table_size(size: object, hash_function: object) -> int:
    """Sizes far beyond this machine are refused; the fuzzer never asks for sizes in between."""
    if not (hash_function is None or callable(hash_function)):
        raise TypeError("the hash function must be callable")
    size = to_u64(size)
    if size >= 2**36:
        raise MemoryError("larger than any machine")
    return size


def hash_value(hash_function: Callable[[int], object] | None, key: int) -> int:
    if hash_function is None:
        raise RuntimeError("no hash function")
    return to_u64(hash_function(key))


def table_answer(result: tuple) -> tuple:
    """(flag, count) of a table operation's (flag, (nanoseconds, count))."""
    return (result[0], result[1][1])


def build(what: str, actual: Callable[[], object], expected: Callable[[], object]) -> tuple:
    """Builds the module's object and its model; both must succeed or both be refused."""
    got = outcome(actual)
    want = outcome(expected)
    check(got[0] == want[0], f"{what}: module gave {got!r}, model gave {want!r}")
    return (got[1], want[1]) if got[0] == "ok" else (None, None)


def table_step(table: object, model: object, operation: str, key: object) -> None:
    if table is None:
        return
    agree(
        f"{type(table).__name__}.{operation}({key!r})",
        lambda: getattr(table, operation)(key),
        lambda: getattr(model, operation)(key),
        shape=table_answer,
    )


class SelfUsingHash:
    """A hash function that reaches its own table through `box[0]`: it re-enters it, drops it, or fails."""

    def __init__(self, box: list, behaviour: str, limit: int) -> None:
        self.box = box
        self.behaviour = behaviour
        self.limit = limit
        self.calls = 0

    def __call__(self, key: int) -> object:
        self.calls += 1
        if self.calls > 1000:
            raise Boom("enough")
        if self.behaviour == "raise" and self.calls >= self.limit:
            raise Boom("planned")
        if self.behaviour == "drop":
            self.box.clear()
            gc.collect()
        elif self.behaviour in ("insert", "remove", "search") and self.box and self.calls % self.limit == 0:
            getattr(self.box[0], self.behaviour)(key + 1)
        elif self.behaviour == "index" and self.box:
            table = self.box[0]
            return Idx(abs(key), lambda: table.insert(key - 1) if self.calls < 50 else None)
        elif self.behaviour == "wild":
            return [2**64 - 1, -1, 2**64, 0.5, None, abs(key)][self.calls % 6]
        return abs(key)


def collected(reference: weakref.ref, what: str) -> None:
    gc.collect()
    check(reference() is None, f"{what} is still alive after its last reference went and gc.collect() ran")


class GraphModel:
    """An adjacency dict of sets of (neighbour, weight), converted as the module converts vertices."""

    def __init__(self, adjacency: dict | None = None) -> None:
        self.adjacency = {}
        for vertex, entries in (adjacency or {}).items():
            if not isinstance(entries, (set, frozenset)):
                raise TypeError("entries must be a set")
            converted = set()
            for entry in entries:
                if not isinstance(entry, (tuple, list)) or len(entry) != 2:
                    raise TypeError("an entry is a pair")
                converted.add((to_u64(entry[0]), to_u64(entry[1])))
            self.adjacency.setdefault(to_u64(vertex), converted)

    def add_vertex(self, vertex: object) -> None:
        self.adjacency.setdefault(to_u64(vertex), set())

    def add_edge(self, u: object, v: object, weight: object) -> None:
        u, v, weight = to_u64(u), to_u64(v), to_u64(weight)
        self.adjacency.setdefault(u, set()).add((v, weight))
        self.adjacency.setdefault(v, set()).add((u, weight))

    def get_vertices(self) -> set:
        return set(self.adjacency)

    def entries(self, vertex: object) -> set:
        vertex = to_u64(vertex)
        if vertex not in self.adjacency:
            raise IndexError(vertex)
        return self.adjacency[vertex]

    def get_edges(self, *vertex: object) -> object:
        if vertex:
            return set(self.entries(*vertex))
        return [(u, v, w) for u in sorted(self.adjacency) for v, w in sorted(self.adjacency[u])]

    def get_adjacent_vertices(self, vertex: object) -> set:
        return {v for v, _ in self.entries(vertex)}

    def get_edge_weight(self, u: object, v: object) -> int:
        v = to_u64(v)
        weights = [w for n, w in self.entries(u) if n == v]
        if not weights:
            raise RuntimeError("Edge not found")
        return min(weights)

    def to_string(self) -> str:
        return "".join(
            f"{u}: " + "".join(f"({v}, {w}) " for v, w in sorted(self.adjacency[u])) + "\n"
            for u in sorted(self.adjacency)
        )

    def forest_weight(self) -> int:
        """The weight of a minimum spanning forest, by Kruskal's method with a union-find."""
        parent = {vertex: vertex for vertex in self.adjacency}

        def root(vertex: int) -> int:
            while parent[vertex] != vertex:
                vertex = parent[vertex]
            return vertex

        total = 0
        for weight, u, v in sorted((w, a, b) for a in self.adjacency for b, w in self.adjacency[a]):
            if v in parent and root(u) != root(v):
                parent[root(u)] = root(v)
                total += weight
        return total


def graph_step(g: object, model: object, call: Callable[[object], object], what: str) -> None:
    """Runs `call` on the graph and, when there is one, on its model; both must agree."""
    if g is None:
        return
    if model is None:
        call(g)
        return
    agree(what, lambda: call(g), lambda: call(model))


def spanning_weight(g: object, method: str) -> int:
    if isinstance(g, GraphModel):
        return g.forest_weight()
    return forest_weight(getattr(graph, method)(g))


def copied_edges(g: object) -> list:
    return g.get_edges() if isinstance(g, GraphModel) else graph.Graph(g).get_edges()


def forest_weight(result: tuple) -> int:
    """The total weight of the forest a spanning tree function returns (each edge is listed from both ends)."""
    return sum(weight for _, _, weight in result[0].get_edges()) // 2


def address_space_bytes() -> int:
    fields = dict(line.split(":", 1) for line in open("/proc/self/status").read().splitlines())
    return int(fields["VmSize"].split()[0]) * 1024


def memory_refused(allocate: Callable[[int], object], what: str) -> None:
    """A request between the memory available now and the machine's total must be refused before anything is
    allocated. The bytes per element are measured on a small request; the address space is capped first, so
    a request that does go through fails at once instead of filling the machine, and the allocator's own
    failure (`std::bad_alloc`) shows that it went through."""
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        return
    limit = 4 * 2**30
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
    fields = dict(line.split(":", 1) for line in open("/proc/meminfo").read().splitlines())
    kib = {name: int(fields[name].split()[0]) * 1024 for name in ("MemTotal", "MemAvailable", "SwapFree")}
    available = kib["MemAvailable"] + kib["SwapFree"]
    target = (available + kib["MemTotal"]) // 2
    if target <= available + 2**28 or target < 2 * limit:
        return
    sample = 2**22
    before = address_space_bytes()
    small = allocate(sample)
    bytes_each = max(1, (address_space_bytes() - before) // sample)
    del small
    count = target // bytes_each
    try:
        allocate(count)
    except MemoryError as error:
        check(
            str(error) != "std::bad_alloc",
            f"{what}({count}) needs about {target} bytes, more than the {available} available, and was allocated",
        )
        return
    raise Mismatch(f"{what}({count}) needs about {target} bytes, more than the {available} available, and succeeded")
