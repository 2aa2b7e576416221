// Traces of Kruskal's and Prim's spanning trees.
#include <pybind11/stl.h>

#include <tuple>
#include <vector>

#include "quorvil/graph.hpp"
#include "recording.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;
using vertex = unsigned long;
using edge = std::tuple<vertex, vertex, vertex>;  // (u, v, weight)

struct recording_observer {
    static void compared() { recording::record("compare"); }
    static void examined(vertex u, vertex v, vertex weight) { recording::record("examine", u, v, weight); }
    static void passed_over(vertex u, vertex weight) { recording::record("pass over", u, weight); }
    static void found(vertex x, vertex root) { recording::record("find", x, root); }
    static void joined(vertex a, vertex b) { recording::record("join", a, b); }
    static void rejected(vertex u, vertex v, vertex weight) { recording::record("reject", u, v, weight); }
    static void rooted(vertex root) { recording::record("root", root); }
    static void taken(vertex u) { recording::record("take", u); }
    static void improved(vertex v, vertex weight, vertex u) { recording::record("improve", v, weight, u); }
};

graph::Graph<vertex> graph_of(vertex vertices, const std::vector<edge>& edges) {
    graph::Graph<vertex> built;
    for (vertex v = 0; v < vertices; ++v) {
        built.add_vertex(v);
    }
    for (const auto& [u, v, weight] : edges) {
        built.add_edge(u, v, weight);
    }
    return built;
}

// The events, the tree's entries as get_edges() lists them, and the step count; the time is left out.
template <typename Algorithm>
std::tuple<py::list, std::vector<edge>, unsigned long> traced(vertex vertices, const std::vector<edge>& edges,
                                                              Algorithm algorithm) {
    const graph::Graph<vertex> built = graph_of(vertices, edges);
    const recording events;
    const auto [tree, elapsed, steps] = algorithm(built);
    return {events.events(), tree.get_edges(), steps};
}

}  // namespace

void register_graph(py::module_& module) {
    module.def(
        "kruskal",
        [](vertex vertices, const std::vector<edge>& edges) {
            return traced(vertices, edges, graph::kruskal<vertex, recording_observer>);
        },
        py::arg("vertices"), py::arg("edges"), "Kruskal's events on the graph, its tree's entries and its step count.");
    module.def(
        "prim",
        [](vertex vertices, const std::vector<edge>& edges) {
            return traced(vertices, edges, graph::prim<vertex, recording_observer>);
        },
        py::arg("vertices"), py::arg("edges"), "Prim's events on the graph, its tree's entries and its step count.");
}

}  // namespace quorvil::lab
