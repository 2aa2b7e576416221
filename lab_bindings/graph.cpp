// Traces of Kruskal's and Prim's spanning trees.
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "allocations.hpp"
#include "graph_events.hpp"
#include "quorvil/graph.hpp"
#include "recording.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;
using graph_events::kind;
using vertex = unsigned long;
using edge = std::tuple<vertex, vertex, vertex>;  // (u, v, weight)

struct recording_observer {
    static void compared() { recording::record<kind::compare>(); }
    static void examined(vertex u, vertex v, vertex weight) { recording::record<kind::examine>(u, v, weight); }
    static void passed_over(vertex u, vertex weight) { recording::record<kind::pass_over>(u, weight); }
    static void found(vertex x, vertex root) { recording::record<kind::find>(x, root); }
    static void joined(vertex a, vertex b) { recording::record<kind::join>(a, b); }
    static void rejected(vertex u, vertex v, vertex weight) { recording::record<kind::reject>(u, v, weight); }
    static void rooted(vertex root) { recording::record<kind::root>(root); }
    static void taken(vertex u) { recording::record<kind::take>(u); }
    static void improved(vertex v, vertex weight, vertex u) { recording::record<kind::improve>(v, weight, u); }
};

// Refused at once, rather than after adding vertices one at a time until the slots run out.
void check_vertices(vertex vertices) {
    if (vertices > graph::detail::no_slot) {
        throw py::value_error("a graph numbers at most " + std::to_string(graph::detail::no_slot) + " vertices, not " +
                              std::to_string(vertices));
    }
}

graph::Graph<vertex> graph_of(vertex vertices, const std::vector<edge>& edges) {
    check_vertices(vertices);
    graph::Graph<vertex> built;
    for (vertex v = 0; v < vertices; ++v) {
        built.add_vertex(v);
    }
    for (const auto& [u, v, weight] : edges) {
        built.add_edge(u, v, weight);
    }
    return built;
}

// The size of the graph traced. A vertex costs less than an event (some 70 bytes of ids, index, rows and the
// algorithm's arrays), so each is counted as one; the edges may name vertices beyond the first ones. Every edge is
// an entry of both of its ends.
struct graph_size {
    unsigned __int128 vertices;
    unsigned __int128 entries;
};

unsigned ceiling_log2(unsigned __int128 n) {
    unsigned log = 0;
    while ((static_cast<unsigned __int128>(1) << log) < n) {
        ++log;
    }
    return log;
}

// std::sort compares each entry at most 5 log2 N + 20 times: in at most 2 log2 N levels of partitions, in the heap
// sort of a range that reaches that depth, and in the insertion sort of blocks of 16 at the end. Each entry is
// then examined, both its ends found, and joined or rejected.
trace_bound kruskal_bound(const graph_size& size) {
    return trace_bound(size.vertices + size.entries * (5 * ceiling_log2(size.entries) + 24));
}

// Each vertex is rooted or not and taken; each entry is examined and may improve an offer.
trace_bound prim_bound(const graph_size& size) {
    return trace_bound(3 * size.vertices + 2 * size.entries);
}

// The events, the tree's entries as get_edges() lists them, and the step count; the time is left out.
template <typename Algorithm>
std::tuple<py::list, std::vector<edge>, unsigned long> traced(vertex vertices, const std::vector<edge>& edges,
                                                              trace_bound (*bound)(const graph_size&),
                                                              Algorithm algorithm) {
    check_vertices(vertices);
    const auto entries = 2 * static_cast<unsigned __int128>(edges.size());
    const recording events(bound({vertices + entries, entries}));
    const graph::Graph<vertex> built = graph_of(vertices, edges);
    const auto [tree, elapsed, steps] = algorithm(built);
    return {events.events(), tree.get_edges(), steps};
}

// The most bytes the algorithm holds at once, its tree included, on a graph built and merged before the count
// starts: the lab builds each graph once, and the merge is the container's work, which quorvil keeps off its clock.
template <typename Algorithm>
std::size_t tree_peak_bytes(vertex vertices, const std::vector<edge>& edges, Algorithm algorithm) {
    const graph::Graph<vertex> built = graph_of(vertices, edges);
    built.settle();
    const counted_allocations count;
    const auto tree = algorithm(built);
    return count.peak_bytes();
}

}  // namespace

void register_graph(py::module_& module) {
    export_kinds(module, "graph", graph_events::kinds);
    module.def(
        "kruskal",
        [](vertex vertices, const std::vector<edge>& edges) {
            return traced(vertices, edges, kruskal_bound, graph::kruskal<vertex, recording_observer>);
        },
        py::arg("vertices"), py::arg("edges"), "Kruskal's events on the graph, its tree's entries and its step count.");
    module.def(
        "prim",
        [](vertex vertices, const std::vector<edge>& edges) {
            return traced(vertices, edges, prim_bound, graph::prim<vertex, recording_observer>);
        },
        py::arg("vertices"), py::arg("edges"), "Prim's events on the graph, its tree's entries and its step count.");
    module.def(
        "kruskal_peak_bytes",
        [](vertex vertices, const std::vector<edge>& edges) {
            return tree_peak_bytes(vertices, edges, graph::kruskal<vertex>);
        },
        py::arg("vertices"), py::arg("edges"), "The most bytes Kruskal's algorithm holds at once on the graph.");
    module.def(
        "prim_peak_bytes",
        [](vertex vertices, const std::vector<edge>& edges) {
            return tree_peak_bytes(vertices, edges, graph::prim<vertex>);
        },
        py::arg("vertices"), py::arg("edges"), "The most bytes Prim's algorithm holds at once on the graph.");
}

}  // namespace quorvil::lab
