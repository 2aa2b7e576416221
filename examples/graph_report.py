"""Kruskal's and Prim's minimum spanning trees side by side on random graphs and on a grid."""

import random

import quorvil
from table import microseconds, print_table

# (vertices, edges per vertex): sparse and dense random graphs of a few sizes
RANDOM_SIZES = [(100, 2), (100, 20), (1_000, 2), (1_000, 20), (5_000, 4)]
GRID_SIDE = 70
MAX_WEIGHT = 1_000


def random_graph(rng: random.Random, vertices: int, edges_per_vertex: int) -> quorvil.graph.Graph:
    graph = quorvil.graph.Graph()
    for vertex in range(vertices):
        graph.add_vertex(vertex)
    for _ in range(vertices * edges_per_vertex):
        graph.add_edge(rng.randrange(vertices), rng.randrange(vertices), rng.randint(1, MAX_WEIGHT))
    return graph


def grid_graph(rng: random.Random, side: int) -> quorvil.graph.Graph:
    graph = quorvil.graph.Graph()
    for row in range(side):
        for column in range(side):
            vertex = row * side + column
            if column + 1 < side:
                graph.add_edge(vertex, vertex + 1, rng.randint(1, MAX_WEIGHT))
            if row + 1 < side:
                graph.add_edge(vertex, vertex + side, rng.randint(1, MAX_WEIGHT))
    return graph


def undirected_edges(graph: quorvil.graph.Graph) -> list[tuple[int, int, int]]:
    """Each stored edge once: get_edges() lists it from both ends, a self-loop once."""
    return [(u, v, weight) for u, v, weight in graph.get_edges() if u <= v]


def tree_weight(tree: quorvil.graph.Graph) -> int:
    return sum(weight for _, _, weight in undirected_edges(tree))


def compare(kind: str, graph: quorvil.graph.Graph) -> tuple[str | int, ...]:
    kruskal_tree, kruskal_time, kruskal_operations = quorvil.graph.kruskal(graph)
    prim_tree, prim_time, prim_operations = quorvil.graph.prim(graph)
    weight = tree_weight(kruskal_tree)
    if weight != tree_weight(prim_tree):
        raise AssertionError(f"{kind}: Kruskal and Prim disagree on the tree weight")
    return (kind, len(graph.get_vertices()), len(undirected_edges(graph)), weight, microseconds(kruskal_time), microseconds(prim_time),
            kruskal_operations, prim_operations)


def report(rng: random.Random) -> None:
    rows = [compare(f"random, degree {2 * per_vertex}", random_graph(rng, vertices, per_vertex))
            for vertices, per_vertex in RANDOM_SIZES]
    rows.append(compare(f"grid {GRID_SIDE}x{GRID_SIDE}", grid_graph(rng, GRID_SIDE)))
    print_table(
        "Minimum spanning tree (forest): Kruskal against Prim",
        ["graph", "vertices", "edges", "tree weight", "kruskal us", "prim us", "kruskal ops", "prim ops"],
        rows,
    )
