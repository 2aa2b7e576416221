"""quorvil.graph: the Graph class and the Kruskal and Prim spanning trees."""

import heapq
import operator
import subprocess
import sys
import textwrap
from datetime import timedelta

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quorvil.graph import Graph, kruskal, prim

HEAVIEST = 2**64 - 1
GRAPH = "quorvil.graph.Graph"
TREE_RESULT = f"Tuple[{GRAPH}, datetime.timedelta, int]"


def from_edges(edges, isolated=()):
    graph = Graph()
    for u, v, weight in edges:
        graph.add_edge(u, v, weight)
    for vertex in isolated:
        graph.add_vertex(vertex)
    return graph


def overloads(name, *variants):
    numbered = "".join(f"\n{k}. {name}({sig}\n\n{doc}\n" for k, (sig, doc) in enumerate(variants, 1))
    return f"{name}(*args, **kwargs)\nOverloaded function.\n{numbered}"


@pytest.mark.parametrize(
    ("function", "doc"),
    [
        (
            Graph.__init__,
            overloads(
                "__init__",
                (f"self: {GRAPH}) -> None", "Default constructor."),
                (f"self: {GRAPH}, arg0: {GRAPH}) -> None", "Copy constructor."),
                (f"self: {GRAPH}, arg0: Dict[int, Set[Tuple[int, int]]]) -> None", "Construct with adjacency list."),
            ),
        ),
        (Graph.add_vertex, f"add_vertex(self: {GRAPH}, arg0: int) -> None\n\nAdd a vertex to the graph.\n"),
        (
            Graph.add_edge,
            f"add_edge(self: {GRAPH}, arg0: int, arg1: int, arg2: int) -> None\n\nAdd an edge to the graph.\n",
        ),
        (Graph.get_vertices, f"get_vertices(self: {GRAPH}) -> Set[int]\n\nGet all vertices.\n"),
        (
            Graph.get_edges,
            overloads(
                "get_edges",
                (f"self: {GRAPH}, arg0: int) -> Set[Tuple[int, int]]", "Get all edges from a specific vertex."),
                (f"self: {GRAPH}) -> List[Tuple[int, int, int]]", "Get all edges in the graph."),
            ),
        ),
        (
            Graph.get_adjacent_vertices,
            f"get_adjacent_vertices(self: {GRAPH}, arg0: int) -> Set[int]\n\nGet adjacent vertices to a specific vertex.\n",
        ),
        (
            Graph.get_edge_weight,
            f"get_edge_weight(self: {GRAPH}, arg0: int, arg1: int) -> int\n\nGet the weight of an edge.\n",
        ),
        (Graph.to_string, f"to_string(self: {GRAPH}) -> str\n\nGet a string representation of the graph.\n"),
        (kruskal, f"kruskal(graph: {GRAPH}) -> {TREE_RESULT}\n\nKruskal's algorithm\n"),
        (prim, f"prim(graph: {GRAPH}) -> {TREE_RESULT}\n\nPrim's algorithm\n"),
    ],
    ids=lambda value: getattr(value, "__name__", ""),
)
def test_signatures_and_docstrings(function, doc):
    assert function.__doc__ == doc


def test_class_frame():
    assert Graph.__module__ == "quorvil.graph"
    assert Graph.__doc__ is None
    with pytest.raises(AttributeError):
        Graph().label = 1


# ---- the container ----


def test_edges_listing_and_text():
    graph = from_edges([(2, 1, 5), (1, 3, 10)])
    assert graph.get_vertices() == {1, 2, 3}
    assert graph.get_edges() == [(1, 2, 5), (1, 3, 10), (2, 1, 5), (3, 1, 10)]
    assert graph.get_edges(1) == {(2, 5), (3, 10)}
    assert graph.get_adjacent_vertices(1) == {2, 3}
    assert graph.to_string() == "1: (2, 5) (3, 10) \n2: (1, 5) \n3: (1, 10) \n"


def test_self_loops_parallel_edges_and_isolated_vertices():
    graph = from_edges([(3, 3, 4), (1, 2, 7), (1, 2, 5), (1, 2, 5)], isolated=[4, 4, 1])
    assert graph.get_edges() == [(1, 2, 5), (1, 2, 7), (2, 1, 5), (2, 1, 7), (3, 3, 4)]
    assert graph.get_edge_weight(1, 2) == graph.get_edge_weight(2, 1) == 5
    assert graph.get_adjacent_vertices(1) == {2}
    assert graph.to_string().endswith("3: (3, 4) \n4: \n")
    assert Graph().get_vertices() == set()
    assert Graph().to_string() == ""


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda g: g.get_edges(9), IndexError, "map::at"),
        (lambda g: g.get_adjacent_vertices(9), IndexError, "map::at"),
        (lambda g: g.get_edge_weight(9, 1), IndexError, "map::at"),
        (lambda g: g.get_edge_weight(1, 9), RuntimeError, "Edge not found"),
        (lambda g: g.get_edge_weight(1, 3), RuntimeError, "Edge not found"),
    ],
)
def test_lookup_failures_leave_the_graph_alone(call, error, message):
    graph = from_edges([(1, 2, 5), (3, 4, 1)])
    with pytest.raises(error, match=f"^{message}$"):
        call(graph)
    assert graph.get_edges() == [(1, 2, 5), (2, 1, 5), (3, 4, 1), (4, 3, 1)]


def test_adjacency_dictionary_is_taken_as_given():
    assert Graph({1: {(2, 5)}, 2: {(1, 5)}}).get_edges() == [(1, 2, 5), (2, 1, 5)]
    assert Graph({}).get_vertices() == set()
    one_sided = Graph({1: frozenset({(2, 5)})})
    assert one_sided.get_vertices() == {1}
    assert one_sided.get_edges() == [(1, 2, 5)]
    assert one_sided.get_edge_weight(1, 2) == 5
    with pytest.raises(IndexError, match="^map::at$"):
        one_sided.get_adjacent_vertices(2)


# Each snippet runs in a fresh interpreter, so that a crash fails its test instead of ending the run.
@pytest.mark.parametrize(
    ("snippet", "printed"),
    [
        (
            """
            class Key:
                def __init__(self, adjacency):
                    self.adjacency = adjacency
                def __int__(self):
                    self.adjacency.clear()
                    return 1
            for _ in range(100):
                adjacency = {}
                adjacency[Key(adjacency)] = {(2, 5), (3, 4)}
                adjacency[7] = {(1, 1)}
                graph = Graph(adjacency)
            print(graph.get_edges(), adjacency)
            """,
            "[(1, 2, 5), (1, 3, 4), (7, 1, 1)] {}",
        ),
        (
            """
            class Key:
                def __init__(self, adjacency):
                    self.adjacency = adjacency
                def __index__(self):
                    self.adjacency[7] = None
                    return 1
            adjacency = {}
            adjacency[Key(adjacency)] = {(2, 5)}
            adjacency[7] = {(1, 1)}
            print(Graph(adjacency).get_edges(), adjacency[7])
            """,
            "[(1, 2, 5), (7, 1, 1)] None",
        ),
        (
            """
            class Weight:
                def __init__(self, entries):
                    self.entries = entries
                def __int__(self):
                    self.entries.clear()
                    return 5
            entries = set()
            entries.add((2, Weight(entries)))
            entries.add((3, 4))
            print(Graph({1: entries}).get_edges(), entries)
            """,
            "[(1, 2, 5), (1, 3, 4)] set()",
        ),
    ],
    ids=["key_clears_the_dict", "key_replaces_a_set", "weight_clears_its_set"],
)
def test_adjacency_changed_while_converting_is_read_as_it_was(snippet, printed):
    code = "from quorvil.graph import Graph\n" + textwrap.dedent(snippet)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout.strip(), run.stderr) == (0, printed, "")


@pytest.mark.parametrize(
    "adjacency",
    [{1: [(2, 5)]}, {1: {(2, 5, 7)}}, {1: {(2,)}}, {-1: set()}, {1: {(2, 2**64)}}, {1: {(2.0, 5)}}, [(1, set())], None],
)
def test_malformed_adjacency_is_refused(adjacency):
    with pytest.raises(TypeError):
        Graph(adjacency)


def test_copy_is_deep():
    graph = from_edges([(1, 2, 5)])
    copy = Graph(graph)
    copy.add_edge(1, 3, 1)
    assert graph.get_edges() == [(1, 2, 5), (2, 1, 5)]
    assert copy.get_vertices() == {1, 2, 3}


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.add_vertex(-1),
        lambda g: g.add_vertex(1.0),
        lambda g: g.add_edge(1, 2, 2**64),
        lambda g: g.add_vertex(arg0=1),
        lambda g: g.get_edge_weight(1),
    ],
)
def test_unconvertible_arguments_are_type_errors(call):
    graph = Graph()
    with pytest.raises(TypeError):
        call(graph)
    assert graph.get_vertices() == set()


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class SubInt(int):
    pass


class SubGraph(Graph):
    pass


def converted(argument):
    """The id that the int caster makes of an argument, or None where it refuses it."""
    if isinstance(argument, (int, Index)) and 0 <= operator.index(argument) <= HEAVIEST:
        return operator.index(argument)
    return None


def dispatched(name, arity, graph, arguments, keywords):
    """What the binding library's dispatcher does with a call of a one-signature method that returns None:
    the converted ids when it calls through, or the TypeError it raises."""
    if not keywords and len(arguments) == arity and isinstance(arguments[0], Graph):
        if arguments[0] is not graph:
            return "uninitialised quorvil.graph.Graph object: __init__ was not called"
        ids = [converted(argument) for argument in arguments[1:]]
        if None not in ids:
            return ids
    signature = ", ".join([f"self: {GRAPH}", *(f"arg{k}: int" for k in range(arity - 1))])
    invoked = ", ".join(map(repr, arguments))
    if keywords:
        invoked += ("; " if arguments else "") + "kwargs: " + ", ".join(f"{k}={v!r}" for k, v in keywords.items())
    return (
        f"{name}(): incompatible function arguments. The following argument types are supported:\n"
        f"    1. ({signature}) -> None\n\nInvoked with: {invoked}"
    )


call_arguments = st.sampled_from([0, 7, HEAVIEST, -1, 2**64, True, SubInt(9), Index(5), Index(-2), 2.0, "3", None])


# add_edge takes a shorter path than the other methods for exact ints on an exact Graph; every other call must
# meet the dispatcher as it is, which add_vertex, left to the dispatcher, shows to match the same model.
@settings(max_examples=400, deadline=None)
@given(
    method=st.sampled_from([("add_edge", 4), ("add_vertex", 2)]),
    self_kind=st.sampled_from(["graph", "subclass", "uninitialised", "none", "int"]),
    rest=st.lists(call_arguments, max_size=4),
    keywords=st.dictionaries(st.sampled_from(["arg0", "weight"]), call_arguments, max_size=1),
)
def test_calls_outside_the_fast_path_meet_the_dispatcher_unchanged(method, self_kind, rest, keywords):
    name, arity = method
    graph = SubGraph() if self_kind == "subclass" else Graph()
    selves = {"graph": graph, "subclass": graph, "uninitialised": Graph.__new__(Graph), "none": None, "int": 3}
    arguments = [selves[self_kind], *rest]
    expected = dispatched(name, arity, graph, arguments, keywords)
    try:
        getattr(Graph, name)(*arguments, **keywords)
    except TypeError as error:
        assert str(error) == expected
        assert graph.get_edges() == [] and graph.get_vertices() == set()
    else:
        model = MapModel()
        getattr(model, name)(*expected)
        assert (graph.get_edges(), graph.get_vertices()) == (model.read("edges", 0, 0), set(model.adjacency))


def test_bound_and_unbound_add_edge_agree():
    bound, unbound = Graph(), Graph()
    for u, v, weight in [(1, 2, 3), (2, 2, 0), (HEAVIEST, 0, HEAVIEST), (1, 2, 3)]:
        bound.add_edge(u, v, weight)
        Graph.add_edge(unbound, u, v, weight)
    assert (
        bound.get_edges()
        == unbound.get_edges()
        == from_edges([(1, 2, 3), (2, 2, 0), (HEAVIEST, 0, HEAVIEST)]).get_edges()
    )
    assert Graph.add_edge.__name__ == "add_edge" and Graph.add_edge.__module__ == "quorvil.graph"


def test_full_unsigned_range():
    graph = from_edges([(0, HEAVIEST, HEAVIEST), (0, HEAVIEST, 1)])
    assert graph.get_edge_weight(HEAVIEST, 0) == 1
    assert graph.to_string() == f"0: ({HEAVIEST}, 1) ({HEAVIEST}, {HEAVIEST}) \n{HEAVIEST}: (0, 1) (0, {HEAVIEST}) \n"


# ---- spanning trees ----


ALGORITHMS = pytest.mark.parametrize("algorithm", [kruskal, prim])


@ALGORITHMS
def test_empty_graph_and_calling_conventions(algorithm):
    tree, elapsed, operations = algorithm(graph=Graph())
    assert isinstance(tree, Graph) and tree.get_vertices() == set()
    assert isinstance(elapsed, timedelta) and elapsed >= timedelta(0)
    assert operations == 0
    for bad in (None, {}, "graph"):
        with pytest.raises(TypeError):
            algorithm(bad)


@ALGORITHMS
@pytest.mark.parametrize(
    ("edges", "isolated", "tree"),
    [
        ([], [4], []),
        ([(1, 2, 5)], [], [(1, 2, 5)]),
        ([(1, 2, 1), (2, 3, 2), (1, 3, 3)], [], [(1, 2, 1), (2, 3, 2)]),
        ([(1, 2, 5), (1, 2, 3)], [], [(1, 2, 3)]),
        ([(1, 1, 0), (1, 2, 9), (2, 2, 0)], [], [(1, 2, 9)]),
        ([(1, 2, HEAVIEST), (2, 3, 1), (1, 3, 2)], [], [(1, 3, 2), (2, 3, 1)]),
        ([(2, 3, HEAVIEST), (3, 4, 1)], [], [(2, 3, HEAVIEST), (3, 4, 1)]),
        ([(1, 2, 4), (2, 3, 1), (1, 3, 2), (7, 8, 6)], [5], [(1, 3, 2), (2, 3, 1), (7, 8, 6)]),
    ],
    ids=["isolated", "single", "triangle", "parallel", "self_loops", "heaviest", "heaviest_bridge", "forest"],
)
def test_known_trees(algorithm, edges, isolated, tree):
    graph = from_edges(edges, isolated)
    before = graph.get_edges()
    result, _, operations = algorithm(graph)
    assert result.get_edges() == from_edges(tree).get_edges()
    assert graph.get_edges() == before and graph.get_vertices() == from_edges(edges, isolated).get_vertices()
    assert operations >= len(before)


def test_prim_ties_keep_the_first_candidate():
    tree, _, operations = prim(from_edges([(1, 2, 1), (2, 3, 1), (3, 4, 1), (4, 1, 1)]))
    assert tree.get_edges() == from_edges([(1, 2, 1), (2, 3, 1), (1, 4, 1)]).get_edges()
    assert operations == 8


def test_entry_to_a_missing_neighbour_joins_nothing():
    # 9 is no vertex; it must not be taken for a member of vertex 0's component.
    graph = Graph({0: {(5, 2)}, 5: {(0, 2), (9, 1)}})
    for algorithm in (kruskal, prim):
        tree, _, operations = algorithm(graph)
        assert tree.get_edges() == [(0, 5, 2), (5, 0, 2)]
        assert operations >= 3
    assert prim(graph)[2] == 3


# ---- reference models ----


def entries_of(graph):
    return {vertex: sorted(graph.get_edges(vertex)) for vertex in graph.get_vertices()}


def reference_prim(adjacency):
    """Prim from the smallest vertex, restarting at the smallest unreached one: (tree edges, entries examined).

    Any weight, the heaviest included, makes a first offer to an unreached vertex; later offers must be lighter.
    """
    best = {}
    parent = {}
    unvisited = set(adjacency)
    operations = 0
    while unvisited:
        frontier = [(0, min(unvisited))]
        while frontier:
            _, u = heapq.heappop(frontier)
            if u not in unvisited:
                continue
            unvisited.remove(u)
            for v, weight in adjacency[u]:
                operations += 1
                if v in unvisited and (v not in best or weight < best[v]):
                    parent[v], best[v] = u, weight
                    heapq.heappush(frontier, (weight, v))
    return {(min(u, v), max(u, v), best[v]) for v, u in parent.items()}, operations


def reference_kruskal(adjacency):
    """Kruskal for weights that tell edges apart: the unique minimum spanning forest over the vertices."""
    root = {vertex: vertex for vertex in adjacency}

    def find(x):
        while root[x] != x:
            x = root[x]
        return x

    tree = set()
    entries = [(weight, u, v) for u in adjacency for v, weight in adjacency[u] if v in adjacency]
    for weight, u, v in sorted(entries):
        a, b = find(u), find(v)
        if a != b:
            root[a] = b
            tree.add((min(u, v), max(u, v), weight))
    return tree


def undirected(graph):
    return {(u, v, weight) for u, v, weight in graph.get_edges() if u <= v}


def tree_weight(graph):
    return sum(weight for _, _, weight in undirected(graph))


vertex_ids = st.integers(0, 15)
edge_lists = st.lists(st.tuples(vertex_ids, vertex_ids, st.integers(0, 4) | st.just(HEAVIEST)), max_size=40)


@settings(max_examples=300, deadline=None)
@given(edges=edge_lists, isolated=st.lists(vertex_ids, max_size=4))
def test_prim_matches_the_model_and_kruskal_the_weight(edges, isolated):
    graph = from_edges(edges, isolated)
    before = graph.get_edges()
    expected_tree, expected_operations = reference_prim(entries_of(graph))

    prim_tree, _, prim_operations = prim(graph)
    assert undirected(prim_tree) == expected_tree
    assert prim_operations == expected_operations == len(before)

    kruskal_tree, _, kruskal_operations = kruskal(graph)
    assert tree_weight(kruskal_tree) == tree_weight(prim_tree)
    assert kruskal_tree.get_vertices() == prim_tree.get_vertices()
    assert len(undirected(kruskal_tree)) == len(expected_tree)
    # One comparison at least per neighbouring pair of the sorted list, then one visit per entry.
    assert kruskal_operations >= 2 * len(before) - 1
    assert graph.get_edges() == before


# Vertices that come in id order are read by position directly; any other order looks positions up. A vertex
# added after a read has no row yet.
@settings(max_examples=200, deadline=None)
@given(edges=edge_lists, isolated=st.lists(vertex_ids, max_size=4), late=st.booleans())
def test_trees_do_not_depend_on_the_order_vertices_came_in(edges, isolated, late):
    vertices = sorted({u for u, _, _ in edges} | {v for _, v, _ in edges} | set(isolated))
    graphs = []
    for order in (vertices, vertices[::-1]):
        graph = Graph()
        for vertex in order:
            graph.add_vertex(vertex)
        for edge in edges:
            graph.add_edge(*edge)
        if late:
            graph.get_edges()
            graph.add_vertex(99)
        graphs.append(graph)
    for algorithm in (kruskal, prim):
        (first, _, first_steps), (second, _, second_steps) = (algorithm(graph) for graph in graphs)
        assert (first.get_edges(), first_steps) == (second.get_edges(), second_steps)


@st.composite
def distinct_weight_adjacencies(draw):
    """Adjacency dictionaries with one weight per edge, stored from either end or both, some ends not vertices."""
    pairs = draw(st.lists(st.tuples(vertex_ids, vertex_ids), max_size=30))
    weights = draw(st.lists(st.integers(0, HEAVIEST), min_size=len(pairs), max_size=len(pairs), unique=True))
    directions = draw(
        st.lists(st.sampled_from(["forward", "backward", "both"]), min_size=len(pairs), max_size=len(pairs))
    )
    vertices = draw(st.sets(vertex_ids))
    adjacency = {vertex: set() for vertex in vertices}
    for (u, v), weight, direction in zip(pairs, weights, directions):
        if direction != "backward" and u in adjacency:
            adjacency[u].add((v, weight))
        if direction != "forward" and v in adjacency:
            adjacency[v].add((u, weight))
    return adjacency


@settings(max_examples=300, deadline=None)
@given(adjacency=distinct_weight_adjacencies())
def test_trees_of_adjacency_dictionaries_match_the_models(adjacency):
    graph = Graph(adjacency)
    before = graph.get_edges()
    ordered = {vertex: sorted(entries) for vertex, entries in adjacency.items()}
    expected_tree, expected_operations = reference_prim(ordered)

    prim_tree, _, prim_operations = prim(graph)
    assert undirected(prim_tree) == expected_tree
    assert prim_operations == expected_operations == len(before)

    kruskal_tree, _, _ = kruskal(graph)
    assert undirected(kruskal_tree) == reference_kruskal(ordered)
    symmetric = all((u, weight) in adjacency.get(v, ()) for u in adjacency for v, weight in adjacency[u])
    if symmetric:
        assert undirected(kruskal_tree) == undirected(prim_tree)
    assert graph.get_edges() == before


# ---- the container against the ordered map of sets that it stands for ----


class MapModel:
    """The graph as a dict of sets, read in sorted order: what every read of the container must give."""

    def __init__(self, adjacency=None):
        self.adjacency = {vertex: set(entries) for vertex, entries in (adjacency or {}).items()}

    def add_vertex(self, vertex):
        self.adjacency.setdefault(vertex, set())

    def add_edge(self, u, v, weight):
        self.adjacency.setdefault(u, set()).add((v, weight))
        self.adjacency.setdefault(v, set()).add((u, weight))

    def entries(self, vertex):
        if vertex not in self.adjacency:
            raise IndexError("map::at")
        return sorted(self.adjacency[vertex])

    def read(self, kind, u, v):
        if kind == "vertices":
            return set(self.adjacency)
        if kind == "edges_of":
            return set(self.entries(u))
        if kind == "adjacent":
            return {neighbour for neighbour, _ in self.entries(u)}
        if kind == "weight":
            found = [weight for neighbour, weight in self.entries(u) if neighbour == v]
            if not found:
                raise RuntimeError("Edge not found")
            return found[0]
        if kind == "edges":
            return [(vertex, *entry) for vertex in sorted(self.adjacency) for entry in sorted(self.adjacency[vertex])]
        return "".join(
            f"{vertex}: " + "".join(f"({n}, {w}) " for n, w in sorted(self.adjacency[vertex])) + "\n"
            for vertex in sorted(self.adjacency)
        )


def graph_read(graph, kind, u, v):
    calls = {
        "vertices": graph.get_vertices,
        "edges_of": lambda: graph.get_edges(u),
        "adjacent": lambda: graph.get_adjacent_vertices(u),
        "weight": lambda: graph.get_edge_weight(u, v),
        "edges": graph.get_edges,
        "text": graph.to_string,
    }
    return calls[kind]()


def outcome(read, *arguments):
    try:
        return read(*arguments)
    except (IndexError, RuntimeError) as error:
        return type(error).__name__, str(error)


model_ids = st.sampled_from([0, 1, 2, 3, 7, 2**63, HEAVIEST - 1, HEAVIEST])
model_weights = st.sampled_from([0, 1, 2, HEAVIEST])
model_adjacencies = st.dictionaries(
    model_ids,
    st.sets(st.tuples(model_ids, model_weights), max_size=4)
    | st.frozensets(st.tuples(model_ids, model_weights), max_size=4),
    max_size=4,
)
model_steps = st.one_of(
    st.tuples(st.just("vertex"), model_ids),
    st.tuples(st.just("edge"), model_ids, model_ids, model_weights),
    st.tuples(st.just("edge"), model_ids, model_ids, model_weights).map(
        lambda step: (step[0], step[1], step[1], step[3])
    ),
    st.tuples(st.just("dict"), model_adjacencies),
    st.tuples(st.just("copy")),
    st.tuples(st.just("trees")),
    st.tuples(
        st.just("read"),
        st.sampled_from(["vertices", "edges_of", "adjacent", "weight", "edges", "text"]),
        model_ids,
        model_ids,
    ),
)


@settings(max_examples=400, deadline=None)
@given(steps=st.lists(model_steps, max_size=40))
def test_reads_match_the_ordered_map_of_sets_between_any_writes(steps):
    graph, model = Graph(), MapModel()
    for kind, *arguments in steps + [("read", "text", 0, 0), ("trees",)]:
        if kind == "vertex":
            graph.add_vertex(*arguments)
            model.add_vertex(*arguments)
        elif kind == "edge":
            graph.add_edge(*arguments)
            model.add_edge(*arguments)
        elif kind == "dict":
            graph, model = Graph(*arguments), MapModel(*arguments)
        elif kind == "copy":
            graph = Graph(graph)
        elif kind == "read":
            assert outcome(graph_read, graph, *arguments) == outcome(model.read, *arguments)
        else:
            expected_tree, expected_operations = reference_prim({v: sorted(e) for v, e in model.adjacency.items()})
            prim_tree, _, prim_operations = prim(graph)
            assert (undirected(prim_tree), prim_operations) == (expected_tree, expected_operations)
            kruskal_tree, _, _ = kruskal(graph)
            symmetric = all(
                (u, w) in model.adjacency.get(v, ()) for u in model.adjacency for v, w in model.adjacency[u]
            )
            if symmetric:
                assert tree_weight(kruskal_tree) == tree_weight(prim_tree)


class SubTuple(tuple):
    pass


class SubSet(set):
    pass


# Ways to write a key or an entry that convert as the plain int or pair would, but are not exact ints, pairs or
# sets. A dict of exact objects is read in place, any other from a snapshot, even when the odd object comes
# last; both must give the same graph.
KEY_DISGUISES = [int, SubInt]
ENTRY_DISGUISES = [
    tuple,
    SubTuple,
    lambda pair: (SubInt(pair[0]), pair[1]),
    lambda pair: (pair[0], Index(pair[1])),
    lambda pair: (bool(pair[0]) if pair[0] in (0, 1) else pair[0], pair[1]),
]
SET_DISGUISES = [set, frozenset, SubSet]


@st.composite
def disguised_adjacencies(draw):
    """(plain adjacency, the same one written with other kinds of objects, sets that held removed members)."""
    plain = draw(st.dictionaries(model_ids, st.sets(st.tuples(model_ids, model_weights), max_size=6), max_size=6))
    disguised = {}
    for vertex, entries in plain.items():
        key = draw(st.sampled_from(KEY_DISGUISES))(vertex)
        members = [draw(st.sampled_from(ENTRY_DISGUISES))(entry) for entry in sorted(entries)]
        removed = draw(st.lists(st.tuples(st.integers(100, 200), model_weights), max_size=4))
        value = set(members) | set(removed)
        value.difference_update(removed)  # leaves deleted entries in the set's table
        disguised[key] = draw(st.sampled_from(SET_DISGUISES))(value)
    return plain, disguised


@settings(max_examples=300, deadline=None)
@given(adjacencies=disguised_adjacencies())
def test_adjacency_read_in_place_or_from_a_snapshot_gives_one_graph(adjacencies):
    plain, disguised = adjacencies
    expected = MapModel(plain)
    for adjacency in (plain, disguised):
        graph = Graph(adjacency)
        assert graph.get_vertices() == set(plain)
        assert graph.to_string() == expected.read("text", 0, 0)


def test_a_key_given_again_adds_nothing():
    # Index(1) and 1 are two keys of the dict but one vertex: the first one's entries are taken.
    graph = Graph({Index(1): {(2, 5)}, 1: {(3, 4), (2, 1)}, 2: {(1, 5)}})
    plain = Graph({1: {(2, 5)}, 2: {(1, 5)}})
    assert graph.get_edges() == plain.get_edges() == [(1, 2, 5), (2, 1, 5)]
    for algorithm in (kruskal, prim):
        (tree, _, steps), (plain_tree, _, plain_steps) = algorithm(graph), algorithm(plain)
        assert (tree.get_edges(), steps) == (plain_tree.get_edges(), plain_steps)


@pytest.mark.parametrize("bad", [-1, 2**64, 2.5, None])
@pytest.mark.parametrize("where", ["key", "neighbour", "weight"])
def test_one_unconvertible_value_anywhere_refuses_the_adjacency(bad, where):
    adjacency = {vertex: {(vertex + 1, 5), (vertex + 2, 6)} for vertex in range(50)}
    last = max(adjacency)
    if where == "key":
        adjacency[bad] = adjacency.pop(last)
    else:
        adjacency[last] = {(bad, 5) if where == "neighbour" else (1, bad)} | adjacency[last]
    with pytest.raises(TypeError):
        Graph(adjacency)
