"""Objects made by __new__ alone are refused with TypeError by everything that receives them."""

import pytest

from quorvil import graph, sorting

VECTOR_CALLS = [
    "new.count(x)",
    "new.remove(x)",
    "x in new",
    "repr(new)",
    "new.append(x)",
    "new.clear()",
    "new.extend([x])",
    "new.extend(V([x]))",
    "V([x]).extend(new)",
    "new.insert(0, x)",
    "new.pop()",
    "new.pop(0)",
    "new[0] = x",
    "new[:]",
    "new[:0] = V()",
    "V()[:0] = new",
    "del new[0]",
    "del new[:]",
    "new[0]",
    "iter(new)",
    "bool(new)",
    "len(new)",
    "new == V()",
    "V() == new",
    "new != V()",
    "V(new)",
    "Q(sorting.pivot.FIRST).sort(new)",
]

# class -> the calls that receive an object of it made by __new__ alone, named `new`
CALLS = {
    "sorting.pivot": [
        "int(new)",
        "operator.index(new)",
        "new.value",
        "new.name",
        "repr(new)",
        "str(new)",
        "hash(new)",
        "new == sorting.pivot.FIRST",
        "sorting.pivot.FIRST != new",
        "new.__getstate__()",
        "sorting.quicksort_int(new)",
    ],
    **{f"sorting.quicksort_{name}": ["new.sort(argument)"] for name in ("int", "float", "vec_string", "string")},
    **{f"sorting.vector_{name}": VECTOR_CALLS for name in ("int", "float", "string")},
    "graph.Graph": [
        "new.add_vertex(1)",
        "new.add_edge(1, 2, 3)",
        "new.get_vertices()",
        "new.get_edges(1)",
        "new.get_edges()",
        "new.get_adjacent_vertices(1)",
        "new.get_edge_weight(1, 2)",
        "new.to_string()",
        "graph.Graph(new)",
        "graph.kruskal(new)",
        "graph.prim(new)",
    ],
    **{
        f"hashing.{name}": ["new.insert(1)", "new.remove(1)", "new.search(1)"]
        for name in ("open_addressing_hash_table", "separate_chaining_hash_table")
    },
}

# What the calls need beside `new`: an element, an argument of the right type, the classes of the family.
CONTEXT = {
    "sorting.vector_int": "x = 1; V = sorting.vector_int; Q = sorting.quicksort_int",
    "sorting.vector_float": "x = 1.5; V = sorting.vector_float; Q = sorting.quicksort_float",
    "sorting.vector_string": "x = 'a'; V = sorting.vector_string; Q = sorting.quicksort_vec_string",
    "sorting.quicksort_vec_string": "argument = ['b', 'a']",
    "sorting.quicksort_string": "argument = 'ba'",
}


@pytest.mark.parametrize(("name", "calls"), CALLS.items(), ids=list(CALLS))
def test_uninitialised_objects_are_refused(run_python, name, calls):
    code = "\n".join(
        [
            "import operator",
            "from quorvil import graph, hashing, sorting",
            CONTEXT.get(name, "argument = [2, 1]"),
            f"new = {name}.__new__({name})",
            "for call in CALLS:",
            "    try:",
            "        exec(call)",
            "    except TypeError as error:",
            "        print(error)",
            "    else:",
            "        print('accepted:', call)",
        ]
    )
    printed = run_python(f"CALLS = {calls!r}\n{code}\n").splitlines()
    assert printed == [f"uninitialised quorvil.{name} object: __init__ was not called"] * len(calls)


def test_an_uninitialised_iterator_is_refused(run_python):
    code = (
        "from quorvil import sorting\n"
        "iterator = type(iter(sorting.vector_string()))\n"
        "new = iterator.__new__(iterator)\n"
        "for call in (next, iter):\n"
        "    try:\n"
        "        call(new)\n"
        "    except TypeError as error:\n"
        "        print(error)\n"
    )
    assert run_python(code) == "uninitialised iterator object: __init__ was not called\n" * 2


@pytest.mark.parametrize(
    ("cls", "arguments", "use"),
    [
        (sorting.vector_string, (["a"],), list),
        (graph.Graph, ({1: {(2, 3)}},), graph.Graph.get_vertices),
        (sorting.pivot, (2,), int),
    ],
)
def test_init_called_late_makes_an_object_usable(cls, arguments, use):
    new = cls.__new__(cls)
    new.__init__(*arguments)
    assert use(new) == use(cls(*arguments))


@pytest.mark.parametrize(
    "call",
    [
        "graph.Graph.to_string(None)",
        "graph.Graph.add_edge(None, 1, 2, 3)",
        "sorting.vector_int.__len__(None)",
        "sorting.vector_string.append(None, 'a')",
        "sorting.quicksort_int.sort(None, sorting.vector_int())",
        "hashing.open_addressing_hash_table.insert(None, 1)",
        "hashing.separate_chaining_hash_table.search(None, 1)",
    ],
)
def test_none_is_no_self(run_python, call):
    code = (
        "from quorvil import graph, hashing, sorting\n"
        "try:\n"
        f"    {call}\n"
        "except TypeError as error:\n"
        "    print(str(error).splitlines()[0])\n"
    )
    assert run_python(code).endswith("incompatible function arguments. The following argument types are supported:\n")
