"""
Graph Algorithms
"""

import datetime
import typing

class Graph:
    @typing.overload
    def __init__(self) -> None:
        """
        Default constructor.
        """
    @typing.overload
    def __init__(self, arg0: Graph, /) -> None:
        """
        Copy constructor.
        """
    @typing.overload
    def __init__(self, arg0: dict[int, set[tuple[int, int]]], /) -> None:
        """
        Construct with adjacency list.
        """
    def add_edge(self, arg0: int, arg1: int, arg2: int, /) -> None:
        """
        Add an edge to the graph.
        """
    def add_vertex(self, arg0: int, /) -> None:
        """
        Add a vertex to the graph.
        """
    def get_adjacent_vertices(self, arg0: int, /) -> set[int]:
        """
        Get adjacent vertices to a specific vertex.
        """
    def get_edge_weight(self, arg0: int, arg1: int, /) -> int:
        """
        Get the weight of an edge.
        """
    @typing.overload
    def get_edges(self, arg0: int, /) -> set[tuple[int, int]]:
        """
        Get all edges from a specific vertex.
        """
    @typing.overload
    def get_edges(self) -> list[tuple[int, int, int]]:
        """
        Get all edges in the graph.
        """
    def get_vertices(self) -> set[int]:
        """
        Get all vertices.
        """
    def to_string(self) -> str:
        """
        Get a string representation of the graph.
        """

def kruskal(graph: Graph) -> tuple[Graph, datetime.timedelta, int]:
    """
    Kruskal's algorithm
    """

def prim(graph: Graph) -> tuple[Graph, datetime.timedelta, int]:
    """
    Prim's algorithm
    """
