// Python bindings of the weighted graph and its two minimum spanning tree algorithms.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "quorvil/graph.hpp"
#include "register.hpp"

QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::graph::Graph)

namespace pybind11::detail {

// The adjacency dict converts as the standard dict caster converts it, and shows the same type, but reads
// from a snapshot: converting a key or an entry may run Python code (__int__, __index__) that changes or
// empties the dict or a set, so every key, value and set member is held by a reference of its own before
// any of them is converted, and the graph is built from what the snapshot holds.
template <>
struct type_caster<quorvil::graph::Graph<unsigned long>::adjacency>
    : map_caster<quorvil::graph::Graph<unsigned long>::adjacency, unsigned long,
                 quorvil::graph::Graph<unsigned long>::entries> {
    using entries = quorvil::graph::Graph<unsigned long>::entries;

    bool load(handle source, bool convert) {
        if (!isinstance<dict>(source)) {
            return false;
        }
        std::vector<std::pair<object, object>> items;
        items.reserve(static_cast<std::size_t>(PyDict_Size(source.ptr())));
        PyObject* key = nullptr;
        PyObject* members = nullptr;
        for (Py_ssize_t position = 0; PyDict_Next(source.ptr(), &position, &key, &members) != 0;) {
            items.emplace_back(reinterpret_borrow<object>(key), reinterpret_borrow<object>(members));
        }
        value.clear();
        for (const auto& [vertex, neighbours] : items) {
            make_caster<unsigned long> vertex_caster;
            if (!vertex_caster.load(vertex, convert) || !isinstance<anyset>(neighbours)) {
                return false;
            }
            std::vector<object> snapshot;
            for (handle member : neighbours) {
                snapshot.push_back(reinterpret_borrow<object>(member));
            }
            entries converted;
            for (const object& member : snapshot) {
                make_caster<entries::value_type> entry_caster;
                if (!entry_caster.load(member, convert)) {
                    return false;
                }
                converted.insert(cast_op<entries::value_type&&>(std::move(entry_caster)));
            }
            value.emplace(cast_op<unsigned long&&>(std::move(vertex_caster)), std::move(converted));
        }
        return true;
    }
};

}  // namespace pybind11::detail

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
        .def("get_adjacent_vertices", &graph_type::get_adjacent_vertices, "Get adjacent vertices to a specific vertex.")
        .def("get_edge_weight", &graph_type::get_edge_weight, "Get the weight of an edge.")
        .def("to_string", &graph_type::to_string, "Get a string representation of the graph.");

    submodule.def("kruskal", &graph::kruskal<vertex>, "Kruskal's algorithm", py::arg("graph"));
    submodule.def("prim", &graph::prim<vertex>, "Prim's algorithm", py::arg("graph"));
}

}  // namespace quorvil::bindings
