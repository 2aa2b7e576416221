// Python bindings of the weighted graph and its two minimum spanning tree algorithms.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include "quorvil/graph.hpp"
#include "register.hpp"

QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::graph::Graph)

namespace quorvil::bindings {

void register_graph(pybind11::module_ submodule) {
    namespace py = pybind11;
    using vertex = unsigned long;
    using graph_type = graph::Graph<vertex>;

    py::class_<graph_type>(submodule, "Graph")
        .def(py::init<>(), "Default constructor.")
        .def(py::init<const graph_type&>(), "Copy constructor.")
        .def(py::init<graph_type::adjacency>(), "Construct with adjacency list.")
        .def("add_vertex", &graph_type::add_vertex, "Add a vertex to the graph.")
        .def("add_edge", &graph_type::add_edge, "Add an edge to the graph.")
        .def("get_vertices", &graph_type::get_vertices, "Get all vertices.")
        .def("get_edges", py::overload_cast<const vertex&>(&graph_type::get_edges, py::const_),
             "Get all edges from a specific vertex.")
        .def("get_edges", py::overload_cast<>(&graph_type::get_edges, py::const_), "Get all edges in the graph.")
        .def("get_adjacent_vertices", &graph_type::get_adjacent_vertices,
             "Get adjacent vertices to a specific vertex.")
        .def("get_edge_weight", &graph_type::get_edge_weight, "Get the weight of an edge.")
        .def("to_string", &graph_type::to_string, "Get a string representation of the graph.");

    submodule.def("kruskal", &graph::kruskal<vertex>, "Kruskal's algorithm", py::arg("graph"));
    submodule.def("prim", &graph::prim<vertex>, "Prim's algorithm", py::arg("graph"));
}

}  // namespace quorvil::bindings
