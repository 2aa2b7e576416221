"""One case generator per family of entry points. Each returns the steps of a case as Python source, drawn
from `rng` alone, so that a seed and a case index always give the same case."""

from __future__ import annotations

import inspect
from collections.abc import Callable
from dataclasses import dataclass
from functools import lru_cache
from random import Random

from .cases import Step

# Sizes and capacities stay below 2**24 or far beyond any machine (2**40 and up), never in between, so
# that no case can ask for memory a machine might hand out and then run out of.
WRONG_VALUES = [
    "None",
    "1.5",
    "float('nan')",
    "float('inf')",
    "-float('inf')",
    "True",
    "'x'",
    "''",
    "'é' * 40",
    "b'ab'",
    "[]",
    "[1, 2, 3]",
    "[1.5, None]",
    "['a', 'b']",
    "(1, 2)",
    "{}",
    "{1: {(2, 3)}}",
    "{1: [(2, 3)]}",
    "set()",
    "{(1, 2)}",
    "object()",
    "Decimal('2.5')",
    "Fraction(7, 2)",
    "Idx(2)",
    "selfref_list()",
    "lambda k: k",
    "lambda *a: None",
    "abs",
    "range(3)",
    "iter([1, 2])",
    "slice(None, None, -1)",
    "slice(0, 2**63, 2)",
]
EXTREME_INTS = ["0", "1", "-1", "7", "2**40", "2**62", "2**63 - 1", "-2**63", "2**64 - 1", "2**64", "-2**64", "10**30"]
FRESH_OBJECTS = [
    "sorting.pivot(1)",
    "sorting.vector_int([3, 1])",
    "sorting.vector_float([1.5])",
    "sorting.vector_string(['b', 'a'])",
    "graph.Graph()",
    "hashing.open_addressing_hash_table(4, abs)",
    "hashing.separate_chaining_hash_table(4, abs)",
    "sorting.quicksort_int(sorting.pivot(0))",
]
ADVERSARIAL = WRONG_VALUES + EXTREME_INTS + FRESH_OBJECTS


def maybe(rng: Random, probability: float) -> bool:
    return rng.random() < probability


def int_list(rng: Random, low: int, high: int, count: int) -> list[int]:
    return [rng.randint(low, high) for _ in range(count)]


# ----------------------------------------------------------------------------------------------- list types


@dataclass(frozen=True)
class ElementKind:
    vector: str
    convert: str
    values: tuple[str, ...]
    wrong: tuple[str, ...]


ELEMENT_KINDS = (
    ElementKind(
        "vector_int",
        "to_int32",
        ("0", "1", "-1", "7", "42", "-100", "2**31 - 1", "-2**31"),
        ("None", "2**31", "1.5", "'x'"),
    ),
    ElementKind(
        "vector_float",
        "to_float32",
        ("0.0", "1.5", "-2.25", "1e10", "float('inf')", "-float('inf')", "3"),
        ("None", "'x'", "2**1100"),
    ),
    ElementKind(
        "vector_string", "to_text", ("''", "'a'", "'b' * 30", "'é'", "'zz'", "'y' * 100"), ("None", "5", "b'x'")
    ),
)
INDICES = ["0", "1", "-1", "2", "-2", "5", "-6", "2**31", "2**63 - 1", "-2**63", "2**64", "True", "1.0"]
BOUNDS = ["None", "0", "1", "-1", "2", "-3", "5", "100", "-100", "2**63 - 1", "-2**63", "2**100"]
STEPS = ["None", "1", "2", "3", "-1", "-2", "-3", "0", "2**63 - 1", "-2**63"]


def element(rng: Random, kind: ElementKind, mutating: bool = True) -> str:
    """An element for `t`; a numeric one may refill `t` while it is converted."""
    if maybe(rng, 0.08):
        return rng.choice(kind.wrong)
    value = rng.choice(kind.values)
    if mutating and kind.vector != "vector_string" and maybe(rng, 0.08):
        return f"Idx(int({value}) if abs({value}) < 2**31 else 0, {refill_effect(rng, kind)})"
    return value


def plain_elements(rng: Random, kind: ElementKind, most: int) -> str:
    return "[" + ", ".join(rng.choice(kind.values) for _ in range(rng.randrange(most + 1))) + "]"


def refill_effect(rng: Random, kind: ElementKind) -> str:
    """A change of `t` that leaves the same state when it runs twice (the binding may convert twice)."""
    return f"lambda: refill(t, mk, {plain_elements(rng, kind, 3)} * {rng.choice([0, 1, 20])})"


def index(rng: Random, kind: ElementKind) -> str:
    if maybe(rng, 0.1):
        return f"Idx({rng.choice(['0', '1', '-1', '3'])}, {refill_effect(rng, kind)})"
    return rng.choice(INDICES)


def a_slice(rng: Random, kind: ElementKind) -> str:
    parts = [rng.choice(BOUNDS), rng.choice(BOUNDS), rng.choice(STEPS)]
    if maybe(rng, 0.1):
        parts[rng.randrange(3)] = f"Idx({rng.choice(['0', '1', '-1', '2'])}, {refill_effect(rng, kind)})"
    return f"slice({', '.join(parts)})"


def vector_operation(rng: Random, kind: ElementKind) -> tuple[str, str]:
    """(label, expression in the target `t` and its constructor `mk`)."""
    s = a_slice(rng, kind)
    choices: list[tuple[str, Callable[[], str]]] = [
        ("append", lambda: f"t.append({element(rng, kind)})"),
        ("insert", lambda: f"t.insert({index(rng, kind)}, {element(rng, kind)})"),
        ("pop", lambda: "t.pop()" if maybe(rng, 0.5) else f"t.pop({index(rng, kind)})"),
        ("remove", lambda: f"t.remove({element(rng, kind)})"),
        ("count", lambda: f"t.count({element(rng, kind)})"),
        ("__contains__", lambda: f"{element(rng, kind)} in t"),
        ("clear", lambda: "t.clear()"),
        ("extend", lambda: f"t.extend(mk({plain_elements(rng, kind, 5)}))"),
        ("extend list", lambda: f"t.extend({plain_elements(rng, kind, 5)})"),
        ("extend self", lambda: rng.choice(["t.extend(t)", "t.extend(iter(t))", "t.extend(t[::-1])"])),
        (
            "extend mutating",
            lambda: (
                f"t.extend(feed([{element(rng, kind, False)}, {element(rng, kind, False)}], "
                f"{refill_effect(rng, kind)}, {rng.randrange(3)}))"
            ),
        ),
        ("__getitem__", lambda: f"t[{index(rng, kind)}]"),
        ("__setitem__", lambda: f"t.__setitem__({index(rng, kind)}, {element(rng, kind)})"),
        ("__delitem__", lambda: f"t.__delitem__({index(rng, kind)})"),
        ("__getitem__ slice", lambda: f"t[{s}]"),
        ("__setitem__ slice", lambda: f"t.__setitem__({s}, {slice_source(rng, kind, s)})"),
        ("__delitem__ slice", lambda: f"t.__delitem__({s})"),
        (
            "__eq__",
            lambda: rng.choice(
                [f"t == mk({plain_elements(rng, kind, 3)})", "t == mk(list(t))", "t != mk(list(t)[::-1])"]
            ),
        ),
        ("__len__ __bool__", lambda: "(len(t), bool(t), list(t))"),
    ]
    label, make = rng.choice(choices)
    return f"{kind.vector}.{label}", make()


def slice_source(rng: Random, kind: ElementKind, s: str) -> str:
    """Right-hand sides for a slice: often of the right length, sometimes the vector itself."""
    plain_s = s if "Idx" not in s else "slice(None)"
    return rng.choice(
        [
            f"mk(list(t)[{plain_s}])",
            f"mk(list(t)[{plain_s}][::-1])",
            "t",
            f"mk({plain_elements(rng, kind, 4)})",
            f"{plain_elements(rng, kind, 3)}",
        ]
    )


def list_types(rng: Random) -> list[Step]:
    kind = rng.choice(ELEMENT_KINDS)
    items = plain_elements(rng, kind, 12)
    steps = [
        Step(
            f"{kind.vector}.__init__",
            f"v = sorting.{kind.vector}({items})\nm = ListModel([], {kind.convert}).like({items})\niterators = []",
        )
    ]
    for _ in range(rng.randint(1, 25)):
        roll = rng.random()
        if roll < 0.12:
            steps.append(Step(f"{kind.vector}.__iter__", "iterators.append((iter(v), iter(m)))"))
        elif roll < 0.3:
            which = rng.randrange(4)
            steps.append(Step(f"{kind.vector} iterator.__next__", f"advance(iterators, {which}, 'iterator {which}')"))
        else:
            label, expression = vector_operation(rng, kind)
            steps.append(Step(label, f"same(v, m, lambda t, mk: {expression}, {expression!r})"))
    return steps


# ----------------------------------------------------------------------------------------------- sorting

PIVOTS = [
    "sorting.pivot.FIRST",
    "sorting.pivot.MIDDLE",
    "sorting.pivot.LAST",
    "sorting.pivot.MEDIAN_OF_THREE",
    "sorting.pivot(0)",
    "sorting.pivot(3)",
    "sorting.pivot(7)",
    "sorting.pivot(-1)",
]


def sort_data(rng: Random, kind: str) -> list[str]:
    count = rng.choice([0, 1, 2, 3, 5, 20, 100, 600])
    if kind == "float":
        pool = ["0.0", "-0.0", "1.5", "-2.25", "float('nan')", "float('inf')", "-float('inf')", "1e30", "3"]
        items = [rng.choice(pool) if maybe(rng, 0.3) else repr(rng.randint(-1000, 1000) / 4) for _ in range(count)]
    elif kind == "int":
        items = [str(rng.choice([rng.randint(-5, 5), rng.randint(-(2**31), 2**31 - 1)])) for _ in range(count)]
    else:
        alphabet = ["", "a", "b", "ab", "é", "Z", "a" * 40, "\x00", "ü" * 3]
        items = [repr(rng.choice(alphabet) + str(rng.randint(0, 9))) for _ in range(count)]
    shape = rng.choice(["random", "sorted", "reversed", "equal"])
    if shape == "equal" and items:
        items = [items[0]] * count
    elif shape != "random":
        items = [literal(value) for value in sorted(eval(f"[{', '.join(items)}]"), key=nan_key)]
        items = items[::-1] if shape == "reversed" else items
    return items


def literal(value: object) -> str:
    """Source for a value: repr, except for the floats whose repr is not a Python literal."""
    if isinstance(value, float) and (value != value or value in (float("inf"), float("-inf"))):
        return f"float('{value}')"
    return repr(value)


def nan_key(value: object) -> tuple:
    return (1, 0) if value != value else (0, value)


def sorting(rng: Random) -> list[Step]:
    engine, kind, vector = rng.choice(
        [
            ("quicksort_int", "int", "vector_int"),
            ("quicksort_float", "float", "vector_float"),
            ("quicksort_vec_string", "str", "vector_string"),
            ("quicksort_string", "text", None),
        ]
    )
    pivot = rng.choice(PIVOTS)
    steps = [Step(f"{engine}.__init__", f"p = {pivot}\ne = sorting.{engine}(p)")]
    if vector is None:
        text = "".join(eval(item) for item in sort_data(rng, "str"))
        data = repr(text) if not maybe(rng, 0.1) else rng.choice(ADVERSARIAL)
        steps.append(
            Step(
                f"{engine}.sort",
                f"data = {data}\nagree({engine + '.sort'!r}, lambda: (e.sort(data), None)[1], "
                "lambda: (sort_model([], int(p), text_length(data)), None)[1])",
            )
        )
        return steps
    items = "[" + ", ".join(sort_data(rng, kind)) + "]"
    container = rng.choice([f"sorting.{vector}({items})", items, f"sorting.{vector}({items})"])
    if maybe(rng, 0.1):
        container = rng.choice(ADVERSARIAL + [f"[Idx(1, lambda: data.clear())] + {items}"])
    convert = {"int": "to_int32", "float": "to_float32", "str": "to_text"}[kind]
    steps.append(
        Step(
            f"{engine}.sort",
            f"data = {container}\nbefore = list(data)\n"
            f"agree({engine + '.sort'!r}, lambda: comparable((e.sort(data), list(data))[1]), "
            f"lambda: sort_expected(data, before, {vector!r}, {convert}, int(p)))",
        )
    )
    return steps


# ----------------------------------------------------------------------------------------------- knapsack


def knapsack_items(rng: Random, count: int) -> tuple[str, str]:
    values = [str(v) for v in int_list(rng, -5, 100, count)]
    weights = [str(w) for w in int_list(rng, 0, 30, count)]
    for column in (values, weights):
        if column and maybe(rng, 0.15):
            column[rng.randrange(len(column))] = rng.choice(["2**62", "2**63 - 1", "-2**63", "-1", "0"])
    if maybe(rng, 0.1) and values:
        values.pop()
    return "[" + ", ".join(values) + "]", "[" + ", ".join(weights) + "]"


def knapsack(rng: Random) -> list[Step]:
    count = rng.choice([0, 1, 2, 3, 5, 8, 12, 16])
    values, weights = knapsack_items(rng, count)
    capacity = rng.choice(
        [str(rng.randint(0, 60)), str(rng.randint(0, 3000)), "0", "-1", "-2", "-2**63", "2**63 - 1", "2**63", "2**40"]
    )
    adversarial = maybe(rng, 0.1)
    if adversarial:
        which = rng.randrange(3)
        adversarial = [
            rng.choice(ADVERSARIAL),
            rng.choice(ADVERSARIAL + ["selfref_list()"]),
            "[Idx(1, lambda: weights.clear()), 2, 3]",
        ]
        capacity, values, weights = [
            adversarial[i] if i == which else x for i, x in enumerate((capacity, values, weights))
        ]
    solver = rng.choice(["dynamic_programming", "greedy"])
    call = f"{solver}.knapsack(capacity, values, weights)"
    if adversarial:
        check = call
    elif solver == "dynamic_programming" and not capacity.startswith("2**"):
        check = (
            f"agree({call!r}, lambda: {call}, lambda: knapsack_best(capacity, values, weights), "
            "shape=lambda r: exact_selection(r, capacity, values, weights))"
        )
    elif solver == "greedy":
        check = (
            f"agree({call!r}, lambda: {call}, lambda: greedy_expected(capacity, values, weights), "
            "shape=lambda r: (r[1], r[2]))"
        )
    else:
        check = call
    return [Step(f"{solver}.knapsack", f"capacity = {capacity}\nvalues = {values}\nweights = {weights}\n{check}")]


# ----------------------------------------------------------------------------------------------- hashing

PURE_HASHES = [
    "lambda k: k",
    "lambda k: 0",
    "lambda k: k * 2654435761 % 2**64",
    "lambda k: 2**64 - 1 - k % 5",
    "lambda k: abs(k) % 3",
    "lambda k: Decimal(abs(k)) / 3",
    "lambda k: Fraction(abs(k), 2)",
    "lambda k: k % 2 == 0",
    "lambda k: k % 1000 - 3",
    "lambda k: float(k)",
    "lambda k: None",
    "lambda k: str(k)",
    "lambda k: 2**64 + k",
    "lambda k: boom() if k % 4 == 0 else k % 2**64",
    "None",
]
SELF_USES = ["insert", "remove", "search", "raise", "drop", "index", "wild"]
TABLES = ["open_addressing_hash_table", "separate_chaining_hash_table"]
KEYS = ["0", "1", "2", "3", "5", "8", "13", "-1", "-7", "2**31 - 1", "-2**31"]
WRONG_KEYS = ["2**31", "None", "'x'", "1.5", "Idx(3)"]


def table_size(rng: Random) -> str:
    if maybe(rng, 0.1):
        return rng.choice(["-1", "2**40", "2**62", "2**64 - 1", "2**64", "None", "1.5", "Idx(4)", "2**20"])
    return rng.choice(["0", "1", "2", "3", "5", "8", "17", "64"])


def key(rng: Random) -> str:
    return rng.choice(WRONG_KEYS) if maybe(rng, 0.08) else rng.choice(KEYS + [str(rng.randint(-50, 50))])


def hashing(rng: Random) -> list[Step]:
    table = rng.choice(TABLES)
    size = table_size(rng)
    model = "OpenAddressingModel" if table.startswith("open") else "ChainingModel"
    operations = ["insert", "insert", "remove", "search"]
    if maybe(rng, 0.6):
        steps = [
            Step(
                f"{table}.__init__",
                f"h = {rng.choice(PURE_HASHES)}\n"
                f"t, model = build({table!r}, lambda: hashing.{table}({size}, h), "
                f"lambda: {model}({size}, h))",
            )
        ]
        for _ in range(rng.randint(1, 40)):
            op = rng.choice(operations)
            steps.append(Step(f"{table}.{op}", f"table_step(t, model, {op!r}, {key(rng)})"))
        return steps
    behaviour = rng.choice(SELF_USES)
    steps = [
        Step(
            f"{table}.__init__ ({behaviour} hash)",
            f"box = []\nh = SelfUsingHash(box, {behaviour!r}, {rng.randint(1, 4)})\nreference = weakref.ref(h)\n"
            f"t = None\nt = hashing.{table}({size}, h)\nbox.append(t)",
        )
    ]
    for _ in range(rng.randint(1, 20)):
        op = rng.choice(operations)
        steps.append(Step(f"{table}.{op} ({behaviour} hash)", f"if t is not None:\n    t.{op}({key(rng)})"))
    if behaviour != "drop" and maybe(rng, 0.3):
        steps.append(
            Step(
                f"{table} garbage collection",
                "t = h = box = None\ncollected(reference, 'a hash function that refers to its table')",
            )
        )
    if maybe(rng, 0.05):
        steps.append(
            Step(f"{table} memory check", f"memory_refused(lambda n: hashing.{table}(n, abs), 'hashing.{table}')")
        )
    return steps


# ----------------------------------------------------------------------------------------------- graph

VERTICES = ["0", "1", "2", "3", "4", "5", "6", "2**64 - 1", "2**63"]
WRONG_VERTICES = ["-1", "2**64", "None", "1.5", "'1'", "Idx(2)"]


def vertex(rng: Random) -> str:
    return rng.choice(WRONG_VERTICES) if maybe(rng, 0.05) else rng.choice(VERTICES[:7] if maybe(rng, 0.9) else VERTICES)


def weight(rng: Random) -> str:
    return rng.choice([str(rng.randint(0, 20)), str(rng.randint(0, 20)), "2**64 - 1", "2**63"])


def adjacency(rng: Random) -> tuple[str, bool]:
    """A symmetric adjacency dict, or, now and then, a malformed one; and whether a model can follow it (not
    when the dict changes while it is converted)."""
    edges = [(rng.choice(VERTICES), rng.choice(VERTICES), weight(rng)) for _ in range(rng.randint(0, 10))]
    entries: dict[str, set[str]] = {}
    for u, v, w in edges:
        entries.setdefault(u, set()).add(f"({v}, {w})")
        entries.setdefault(v, set()).add(f"({u}, {w})")
    body = ", ".join(f"{u}: {{{', '.join(sorted(e))}}}" for u, e in entries.items())
    dict_source = f"{{{body}}}"
    if maybe(rng, 0.1):
        return rng.choice(
            [
                f"{dict_source} | {{Idx(9, lambda: d.clear()): {{(1, 2)}}}}",
                f"{{**{dict_source}, 7: {{(Idx(1, lambda: d.clear()), 3), (2, 3)}}}}",
                f"{{**{dict_source}, 7: {{(Idx(1, lambda: d[7].clear()), 3), (2, 3)}}}}",
                "selfref_list()",
            ]
        ), False
    if maybe(rng, 0.1):
        return rng.choice(
            [
                "{1: {(2, 3, 4)}}",
                "{1: [(2, 3)]}",
                "{1: {(-1, 3)}}",
                "{1: {(2, 3)}, 2: {(1, 3)}, 'x': set()}",
                "{1: {(2, 3)}, 2: None}",
                "{1: frozenset({(2, 3)}), 2: {(1, 3)}}",
            ]
        ), True
    return dict_source, True


GRAPH_OPERATIONS: list[tuple[str, Callable[[Random], str]]] = [
    ("add_vertex", lambda rng: f"x.add_vertex({vertex(rng)})"),
    ("add_edge", lambda rng: f"x.add_edge({vertex(rng)}, {vertex(rng)}, {weight(rng)})"),
    ("get_vertices", lambda rng: "x.get_vertices()"),
    ("get_edges", lambda rng: "x.get_edges()"),
    ("get_edges(v)", lambda rng: f"x.get_edges({vertex(rng)})"),
    ("get_adjacent_vertices", lambda rng: f"x.get_adjacent_vertices({vertex(rng)})"),
    ("get_edge_weight", lambda rng: f"x.get_edge_weight({vertex(rng)}, {vertex(rng)})"),
    ("to_string", lambda rng: "x.to_string()"),
    ("kruskal", lambda rng: "spanning_weight(x, 'kruskal')"),
    ("prim", lambda rng: "spanning_weight(x, 'prim')"),
    ("__init__ copy", lambda rng: "copied_edges(x)"),
]


def graph_family(rng: Random) -> list[Step]:
    source, modelled = adjacency(rng) if maybe(rng, 0.4) else ("{}", True)
    build = (
        "g, model = build('Graph(d)', lambda: graph.Graph(d) if d else graph.Graph(), lambda: GraphModel(d))"
        if modelled
        else "g = model = None\ng = graph.Graph(d)"
    )
    steps = [Step("Graph.__init__", f"d = {source}\n{build}")]
    for _ in range(rng.randint(1, 20)):
        label, make = rng.choice(GRAPH_OPERATIONS)
        call = make(rng)
        steps.append(Step(f"Graph.{label}", f"graph_step(g, model, lambda x: {call}, {call!r})"))
    return steps


# ----------------------------------------------------------------------------------------------- objects made by __new__

USES: dict[str, list[str]] = {
    "graph.Graph": [
        "o.get_vertices()",
        "o.add_edge(1, 2, 3)",
        "o.add_vertex(1)",
        "o.get_edges()",
        "o.get_edges(1)",
        "o.get_adjacent_vertices(1)",
        "o.get_edge_weight(1, 2)",
        "o.to_string()",
        "graph.kruskal(o)",
        "graph.prim(o)",
        "graph.Graph(o)",
    ],
    "hashing.open_addressing_hash_table": ["o.insert(1)", "o.search(1)", "o.remove(1)"],
    "hashing.separate_chaining_hash_table": ["o.insert(1)", "o.search(1)", "o.remove(1)"],
    "sorting.quicksort_int": ["o.sort(sorting.vector_int([3, 1, 2]))", "o.sort([3, 1, 2])"],
    "sorting.quicksort_float": ["o.sort(sorting.vector_float([3, 1, 2]))"],
    "sorting.quicksort_vec_string": ["o.sort(sorting.vector_string(['b', 'a']))"],
    "sorting.quicksort_string": ["o.sort('hello')"],
    "sorting.pivot": [
        "int(o)",
        "o.name",
        "o.value",
        "sorting.quicksort_int(o)",
        "o == sorting.pivot.FIRST",
        "hash(o)",
        "o.__getstate__()",
        "str(o)",
    ],
}
for _vector, _element, _engine in (
    ("vector_int", "1", "quicksort_int"),
    ("vector_float", "1.5", "quicksort_float"),
    ("vector_string", "'a'", "quicksort_vec_string"),
):
    USES[f"sorting.{_vector}"] = [
        "len(o)",
        f"o.append({_element})",
        "list(o)",
        "o[0]",
        "o[::-1]",
        f"o.extend([{_element}])",
        "bool(o)",
        f"{_element} in o",
        f"o.count({_element})",
        "o.pop()",
        "o.clear()",
        f"o == sorting.{_vector}()",
        f"sorting.{_vector}(o)",
        f"sorting.{_vector}().extend(o)",
        f"sorting.{_engine}(sorting.pivot(0)).sort(o)",
        "del o[::2]",
        f"o[0] = {_element}",
        "iter(o)",
    ]


def uninitialised(rng: Random) -> list[Step]:
    name = rng.choice(sorted(USES))
    steps = [Step(f"{name}.__new__", f"C = {name}\no = C.__new__(C)")]
    if maybe(rng, 0.2):
        steps.append(
            Step(
                f"{name} subclass without __init__",
                "class Sub(C):\n    def __init__(self, *args):\n        pass\no = Sub()",
            )
        )
    for _ in range(rng.randint(1, 4)):
        use = rng.choice(USES[name] + ["repr(o)", "o == o", "copy.copy(o)", "pickle.dumps(o)"])
        steps.append(Step(f"{name} used without __init__", f"import copy, pickle\n{use}"))
    return steps


# ----------------------------------------------------------------------------------------------- every entry point


@lru_cache(maxsize=1)
def entry_points() -> tuple[tuple[str, str], ...]:
    """(label, owner) of every callable of the module: module functions, classes, and each class's methods
    and operators (owner is the class's path then)."""
    import quorvil

    found: list[tuple[str, str]] = []
    for module_name in sorted(name for name in dir(quorvil) if not name.startswith("_")):
        module = getattr(quorvil, module_name)
        for name in sorted(dir(module)):
            member = getattr(module, name)
            path = f"{module_name}.{name}"
            if inspect.isclass(member):
                found.append((path, ""))
                found.extend(
                    (f"{path}.{attribute}", path)
                    for attribute in sorted(vars(member))
                    if callable(getattr(member, attribute)) and attribute != "__class__"
                )
                found.append((f"{path}.__new__", path))
            elif callable(member):
                found.append((path, ""))
    return tuple(found)


FRESH_INSTANCES = {
    "graph.Graph": "graph.Graph({1: {(2, 3)}, 2: {(1, 3)}})",
    "hashing.open_addressing_hash_table": "hashing.open_addressing_hash_table(8, abs)",
    "hashing.separate_chaining_hash_table": "hashing.separate_chaining_hash_table(8, abs)",
    "sorting.pivot": "sorting.pivot(2)",
    "sorting.vector_int": "sorting.vector_int([5, 3, 9])",
    "sorting.vector_float": "sorting.vector_float([2.5, float('nan')])",
    "sorting.vector_string": "sorting.vector_string(['q', 'é' * 20])",
}


def every_entry_point(rng: Random) -> list[Step]:
    """Calls of any entry point with adversarial arguments; a method gets a fresh instance of its class as
    `self` most of the time, and `__new__` gets its class."""
    steps = [Step("import", "import quorvil")]
    for _ in range(rng.randint(1, 6)):
        label, owner = rng.choice(entry_points())
        arguments = [rng.choice(ADVERSARIAL) for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4]))]
        if owner:
            instance = FRESH_INSTANCES.get(owner, f"{owner}(sorting.pivot(1))")
            receivers = [owner, instance] if label.endswith(".__new__") else [instance] * 3
            arguments.insert(0, rng.choice([*receivers, rng.choice(ADVERSARIAL)]))
        if arguments and maybe(rng, 0.1):
            arguments[-1] = f"{rng.choice(['graph', 'x', 'arg0', 's', 'L', 'i'])}={arguments[-1]}"
        call = f"quorvil.{label}({', '.join(arguments)})"
        if label.startswith("sorting.pivot."):
            # The enum's generic methods read attributes of whatever they are handed as self.
            call = f"with contextlib.suppress(AttributeError):\n    {call}"
        steps.append(Step(label, call))
    return steps


FAMILIES: dict[str, Callable[[Random], list[Step]]] = {
    "list_types": list_types,
    "sorting": sorting,
    "knapsack": knapsack,
    "hashing": hashing,
    "graph": graph_family,
    "uninitialised": uninitialised,
    "entry_points": every_entry_point,
}
