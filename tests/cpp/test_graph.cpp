/*
 * Checks the graph container and its two minimum spanning tree algorithms, first on small graphs
 * with results worked out by hand, then against slower models on random input. The map-based
 * algorithms in the reference namespace and the map_model class define the expected trees,
 * operation counts, orders and errors. Kruskal's own sort is held to std::sort comparison by
 * comparison, because the order of equal weights decides which tree comes out. Random engines have
 * fixed seeds, and SCOPED_TRACE names the shape, size or seed that failed. The last tests plug an
 * observer and a clock with static state into the algorithms, so that state has to be set or reset
 * before a run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "quorvil/graph.hpp"

namespace {

using quorvil::graph::Graph;
using graph_type = Graph<unsigned long>;
using edge_list = std::vector<std::tuple<unsigned long, unsigned long, unsigned long>>;
using vertex_set = std::set<unsigned long>;

// The largest weight and the largest id. Code that used it as a mark for "no edge yet" or "no
// vertex" would fail the cases built on it.
constexpr unsigned long heaviest = std::numeric_limits<unsigned long>::max();

// Edges go in first and bring their own end vertices. The isolated ones are appended afterwards,
// and naming a vertex that already has edges leaves those edges as they are.
graph_type from_edges(const edge_list& edges, const vertex_set& isolated = {}) {
    graph_type graph;
    for (const auto& [u, v, weight] : edges) {
        graph.add_edge(u, v, weight);
    }
    for (unsigned long vertex : isolated) {
        graph.add_vertex(vertex);
    }
    return graph;
}

// Passes only when the call throws the given type with exactly this message. ADD_FAILURE records a
// failure without throwing, so the handler below does not catch it; an exception of another type
// leaves the function and fails the test in the framework.
template <typename Exception, typename Call>
void expect_throw_with_message(Call call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "expected an exception with message " << message;
    } catch (const Exception& error) {
        EXPECT_EQ(error.what(), message);
    }
}

// ---- container ----

TEST(GraphContainer, StoresEachEdgeFromBothEndsAndRendersInOrder) {
    // The edge given as 2 to 1 is stored under 1 as well, so two edges yield four entries, ordered
    // by vertex and then by neighbour. The rendering keeps a space after each entry, also before
    // the line break.
    const graph_type graph = from_edges({{2, 1, 5}, {1, 3, 10}});
    EXPECT_EQ(graph.get_vertices(), (vertex_set{1, 2, 3}));
    EXPECT_EQ(graph.get_edges(), (edge_list{{1, 2, 5}, {1, 3, 10}, {2, 1, 5}, {3, 1, 10}}));
    EXPECT_EQ(graph.get_edges(1), (graph_type::entries{{2, 5}, {3, 10}}));
    EXPECT_EQ(graph.to_string(), "1: (2, 5) (3, 10) \n2: (1, 5) \n3: (1, 10) \n");
}

TEST(GraphContainer, SelfLoopsAndParallelEdges) {
    // A self-loop has the same entry at both ends and is stored once, as is an exact repeat of an
    // edge. Parallel edges of different weights both stay, and the weight lookup gives the lighter
    // one: 5 out of 5 and 7.
    graph_type graph = from_edges({{3, 3, 4}, {1, 2, 7}, {1, 2, 5}, {1, 2, 5}});
    EXPECT_EQ(graph.get_edges(), (edge_list{{1, 2, 5}, {1, 2, 7}, {2, 1, 5}, {2, 1, 7}, {3, 3, 4}}));
    EXPECT_EQ(graph.get_edge_weight(1, 2), 5UL);
    EXPECT_EQ(graph.get_edge_weight(2, 1), 5UL);
    EXPECT_EQ(graph.get_edge_weight(3, 3), 4UL);
    EXPECT_EQ(graph.get_adjacent_vertices(1), (vertex_set{2}));
}

TEST(GraphContainer, AddVertexKeepsExistingEntries) {
    graph_type graph = from_edges({{4, 5, 1}});
    graph.add_vertex(4);
    graph.add_vertex(6);
    // Adding a vertex again changes nothing, whether it has entries, like 4, or none, like 6.
    graph.add_vertex(6);
    EXPECT_EQ(graph.to_string(), "4: (5, 1) \n5: (4, 1) \n6: \n");
    EXPECT_EQ(graph_type().to_string(), "");
}

TEST(GraphContainer, ExtremeValuesOrderAndPrintAsUnsigned) {
    // Taken as signed, the largest weight would be -1: it would sort before 1 and become the
    // answer of the weight lookup.
    const graph_type graph = from_edges({{0, 1, heaviest}, {0, 1, 1}});
    EXPECT_EQ(graph.to_string(), "0: (1, 1) (1, 18446744073709551615) \n1: (0, 1) (0, 18446744073709551615) \n");
    EXPECT_EQ(graph.get_edge_weight(0, 1), 1UL);
}

TEST(GraphContainer, LookupFailures) {
    const graph_type graph = from_edges({{1, 2, 5}, {3, 4, 1}});
    // Vertex 1 exists but has no entry to 9, which is a runtime_error. An unknown first vertex is
    // an out_of_range instead, with the text that the standard library's map gives.
    expect_throw_with_message<std::runtime_error>([&] { graph.get_edge_weight(1, 9); }, "Edge not found");
    // 3 lies between the neighbours of 1 and of 4: the lookup must not return a neighbour's weight.
    expect_throw_with_message<std::runtime_error>([&] { graph.get_edge_weight(1, 3); }, "Edge not found");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_edge_weight(9, 1); }, "map::at");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_edges(9); }, "map::at");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_adjacent_vertices(9); }, "map::at");
}

TEST(GraphContainer, AdjacencyMapIsTakenOverAsGiven) {
    // The entry from 1 to 2 is not mirrored, and 2 does not become a vertex by being named as a
    // neighbour. Lookups that start at 2 therefore fail as for an unknown vertex.
    const graph_type graph(graph_type::adjacency{{1, {{2, 5}}}});
    EXPECT_EQ(graph.get_vertices(), (vertex_set{1}));
    EXPECT_EQ(graph.get_edges(), (edge_list{{1, 2, 5}}));
    EXPECT_EQ(graph.get_edge_weight(1, 2), 5UL);
    expect_throw_with_message<std::out_of_range>([&] { graph.get_edge_weight(2, 1); }, "map::at");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_adjacent_vertices(2); }, "map::at");
}

TEST(GraphContainer, CopiesAreDeep) {
    const graph_type original = from_edges({{1, 2, 5}});
    graph_type copy(original);
    copy.add_edge(1, 3, 1);
    EXPECT_EQ(original.get_edges(), (edge_list{{1, 2, 5}, {2, 1, 5}}));
    EXPECT_EQ(copy.get_vertices(), (vertex_set{1, 2, 3}));
}

// ---- spanning trees ----

// The comparisons std::sort makes on the list kruskal sorts: the same list, the same comparison.
unsigned long sort_comparisons(const graph_type& graph) {
    // The function works on its own copy of the entries. Its count depends on their starting
    // order, so they have to come from get_edges(), in the order that kruskal reads them.
    edge_list edges = graph.get_edges();
    unsigned long comparisons = 0;
    std::sort(edges.begin(), edges.end(), [&comparisons](const auto& first, const auto& second) {
        ++comparisons;
        return std::get<2>(first) < std::get<2>(second);
    });
    return comparisons;
}

// Each tree edge is listed from both ends, so only the listing with the smaller vertex first is
// added. For the edge 1-2 of weight 5, (1, 2, 5) adds 5 and (2, 1, 5) adds 0. A tree has no
// self-loops, so leaving out u == v loses nothing.
unsigned long total_weight(const graph_type& tree) {
    unsigned long total = 0;
    for (const auto& [u, v, weight] : tree.get_edges()) {
        total += u < v ? weight : 0;
    }
    return total;
}

// Ends are drawn from 0 to vertices - 1, so there must be at least one vertex. Self-loops and
// parallel edges can occur, and a vertex that is not drawn is absent from the graph rather than
// isolated.
graph_type random_graph(std::mt19937_64& engine, unsigned long vertices, unsigned long edges, unsigned long weights) {
    std::uniform_int_distribution<unsigned long> vertex(0, vertices - 1);
    std::uniform_int_distribution<unsigned long> weight(1, weights);
    graph_type graph;
    for (unsigned long k = 0; k < edges; ++k) {
        graph.add_edge(vertex(engine), vertex(engine), weight(engine));
    }
    return graph;
}

struct tree_case {
    const char* name;
    graph_type graph;
    edge_list tree;  // the result's get_edges()
    // Prim looks once at each stored entry, so this is the number of entries: two for an ordinary
    // edge, one for a self-loop.
    unsigned long prim_operations;
};

std::vector<tree_case> tree_cases() {
    // In the triangle, the edges of weight 1 and 2 join the tree and the one of weight 3 would
    // close a cycle; its six entries give Prim's six operations. The self-loop of weight 0 is the
    // lightest edge of its graph but joins 1 to itself, so it is refused. Isolated vertices leave
    // no edges in the result.
    return {
        {"empty", graph_type(), {}, 0},
        {"isolated_vertex", from_edges({}, {4}), {}, 0},
        {"single_edge", from_edges({{1, 2, 5}}), {{1, 2, 5}, {2, 1, 5}}, 2},
        {"triangle", from_edges({{1, 2, 1}, {2, 3, 2}, {1, 3, 3}}), {{1, 2, 1}, {2, 1, 1}, {2, 3, 2}, {3, 2, 2}}, 6},
        {"parallel_edges", from_edges({{1, 2, 5}, {1, 2, 3}}), {{1, 2, 3}, {2, 1, 3}}, 4},
        {"self_loop", from_edges({{1, 1, 0}, {1, 2, 9}}), {{1, 2, 9}, {2, 1, 9}}, 3},
        {"heaviest_weight_last",
         from_edges({{1, 2, heaviest}, {2, 3, 1}, {1, 3, 2}}),
         {{1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}},
         6},
        // The only way to reach 3 is an edge of the largest weight; it must still join the tree.
        {"heaviest_weight_bridge",
         from_edges({{2, 3, heaviest}, {3, 4, 1}}),
         {{2, 3, heaviest}, {3, 2, heaviest}, {3, 4, 1}, {4, 3, 1}},
         4},
        {"two_components",
         from_edges({{1, 2, 4}, {2, 3, 1}, {1, 3, 2}, {7, 8, 6}}, {5}),
         {{1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}, {7, 8, 6}, {8, 7, 6}},
         8},
    };
}

// The parameter is a whole case, so each one runs as a test of its own and a failure carries its
// name.
class SpanningTree : public testing::TestWithParam<tree_case> {};

TEST_P(SpanningTree, BothAlgorithmsFindTheTreeAndLeaveTheInputAlone) {
    const tree_case& sample = GetParam();
    // Both algorithms receive the same graph object, one after the other, so this copy is compared
    // only after the second has run.
    const edge_list before = sample.graph.get_edges();

    const auto [kruskal_tree, kruskal_time, kruskal_operations] = quorvil::graph::kruskal(sample.graph);
    EXPECT_EQ(kruskal_tree.get_edges(), sample.tree);
    // Kruskal's count is made of the sort's comparisons plus one for each entry it then goes
    // through, including those that join nothing.
    EXPECT_EQ(kruskal_operations, sort_comparisons(sample.graph) + before.size());

    const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(sample.graph);
    EXPECT_EQ(prim_tree.get_edges(), sample.tree);
    EXPECT_EQ(prim_operations, sample.prim_operations);

    EXPECT_EQ(sample.graph.get_edges(), before);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Graphs, SpanningTree, testing::ValuesIn(tree_cases()),
                         [](const testing::TestParamInfo<tree_case>& info) { return info.param.name; });

// On this square, 1 offers itself to 2 and to 4. Vertex 2 is popped first, being smaller at equal
// weight, and offers itself to 3. When 3 is visited its offer to 4 is no lighter than the one from
// 1, so 4 keeps 1 and the edge 3-4 stays out.
TEST(Prim, EqualWeightsKeepTheFirstCandidateAndPopTheSmallerVertex) {
    const auto [tree, time, operations] =
        quorvil::graph::prim(from_edges({{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}}));
    EXPECT_EQ(tree.get_edges(), (edge_list{{1, 2, 1}, {1, 4, 1}, {2, 1, 1}, {2, 3, 1}, {3, 2, 1}, {4, 1, 1}}));
    EXPECT_EQ(operations, 8UL);
}

TEST(Prim, OneSidedEntriesStartANewTreeAtTheUnreachedVertex) {
    // 1 has no entries, so 2 is never reached from it; 2 becomes a root and its entry to 1 joins nothing.
    const graph_type graph(graph_type::adjacency{{1, {}}, {2, {{1, 3}}}});
    const auto [tree, time, operations] = quorvil::graph::prim(graph);
    EXPECT_TRUE(tree.get_vertices().empty());
    EXPECT_EQ(operations, 1UL);
}

TEST(SpanningTrees, EntryToAMissingNeighbourIsCountedButJoinsNothing) {
    // 9 is not a vertex: it must not be mistaken for a member of vertex 0's component.
    const graph_type graph(graph_type::adjacency{{0, {{5, 2}}}, {5, {{0, 2}, {9, 1}}}});
    const edge_list only_edge{{0, 5, 2}, {5, 0, 2}};

    const auto [kruskal_tree, kruskal_time, kruskal_operations] = quorvil::graph::kruskal(graph);
    EXPECT_EQ(kruskal_tree.get_edges(), only_edge);
    // Three entries are gone through: 5 to 9 has no vertex to join, one of the two between 0 and 5
    // joins them, and the other finds them joined already. All three count.
    EXPECT_EQ(kruskal_operations, sort_comparisons(graph) + 3);

    const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(graph);
    EXPECT_EQ(prim_tree.get_edges(), only_edge);
    EXPECT_EQ(prim_operations, 3UL);
}

TEST(SpanningTrees, RandomGraphsAgreeOnWeightAndSpanEveryComponent) {
    // The fixed seed makes a failure repeatable. All four sizes draw from this one engine, so
    // changing one of them changes the graphs that follow.
    std::mt19937_64 engine(7);
    for (const auto& [vertices, edges, weights] : std::vector<std::tuple<unsigned long, unsigned long, unsigned long>>{
             {40, 30, 5}, {40, 200, 3}, {200, 600, 1000}, {300, 3000, 10}}) {
        const graph_type graph = random_graph(engine, vertices, edges, weights);
        const auto [kruskal_tree, kruskal_time, kruskal_operations] = quorvil::graph::kruskal(graph);
        const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(graph);
        // With few distinct weights a graph can have several minimum spanning trees, and the two
        // algorithms may choose different ones. Only what such trees share is compared here: total
        // weight, vertices covered and number of edges.
        EXPECT_EQ(total_weight(kruskal_tree), total_weight(prim_tree));
        EXPECT_EQ(kruskal_tree.get_vertices(), prim_tree.get_vertices());
        EXPECT_EQ(kruskal_tree.get_edges().size(), prim_tree.get_edges().size());
        EXPECT_EQ(kruskal_operations, sort_comparisons(graph) + graph.get_edges().size());
        EXPECT_EQ(prim_operations, graph.get_edges().size());
    }
}

// ---- dense positions against the map-based algorithms ----

// The algorithms as first written, on ordered maps keyed by vertex id: the reference for the trees and counts
// of the versions on positions.
namespace reference {

// A tree with its operation count. The type of the tree follows the input, so that the same
// reference algorithms run on graph_type and on map_model.
template <typename Input = graph_type>
using weighted = std::tuple<Input, unsigned long>;

// Finds the representative of x's component and points every vertex on the way straight at it.
// With 1 under 2 and 2 under 3, a call for 1 returns 3 and leaves 1 directly under 3. The
// reference stays valid through the recursion because nothing is inserted into the map. An unknown
// x throws, so callers check first.
unsigned long find_root(std::map<unsigned long, unsigned long>& parent, unsigned long x) {
    unsigned long& up = parent.at(x);
    if (up != x) {
        up = find_root(parent, up);
    }
    return up;
}

// Takes the entries from the lightest up and keeps those that join two separate components.
// std::sort leaves equal weights in an order of its own, so a version that should give the same
// tree must sort the same list in the same way.
template <typename Input>
weighted<Input> kruskal(const Input& graph) {
    std::map<unsigned long, unsigned long> parent;
    std::map<unsigned long, int> rank;
    for (unsigned long vertex : graph.get_vertices()) {
        parent.emplace(vertex, vertex);
        rank.emplace(vertex, 0);
    }
    unsigned long operations = 0;
    edge_list edges = graph.get_edges();
    std::sort(edges.begin(), edges.end(), [&operations](const auto& first, const auto& second) {
        ++operations;
        return std::get<2>(first) < std::get<2>(second);
    });
    Input tree;
    for (const auto& [u, v, weight] : edges) {
        ++operations;
        // The neighbour may be no vertex at all, in which case find_root would throw. The entry
        // has been counted by now. The other end needs no check, because entries are stored under
        // vertices.
        if (parent.count(v) == 0) {
            continue;
        }
        const unsigned long a = find_root(parent, u);
        const unsigned long b = find_root(parent, v);
        if (a == b) {
            continue;
        }
        tree.add_edge(u, v, weight);
        // The root of lower rank goes under the other, which keeps the paths short. Only a tie
        // raises a rank: two single vertices of rank 0 become one component whose root has rank 1.
        if (rank[a] < rank[b]) {
            parent[a] = b;
        } else if (rank[a] > rank[b]) {
            parent[b] = a;
        } else {
            parent[b] = a;
            ++rank[a];
        }
    }
    return {tree, operations};
}

// Grows one tree at a time from the smallest vertex not yet visited. An offer holds the lightest
// known edge into a vertex and the visited vertex it comes from; the frontier orders vertices by
// the weight of their offers. A root gets no offer, so in the end there is one tree edge for every
// vertex that has an offer.
template <typename Input>
weighted<Input> prim(const Input& graph) {
    using candidate = std::pair<unsigned long, unsigned long>;
    std::set<unsigned long> unvisited = graph.get_vertices();
    std::map<unsigned long, candidate> offers;
    std::priority_queue<candidate, std::vector<candidate>, std::greater<candidate>> frontier;
    unsigned long operations = 0;
    while (!unvisited.empty()) {
        // The weight 0 here is only a way to put the root into the empty frontier; it is not
        // recorded as an offer and adds no edge to the tree.
        frontier.emplace(0, *unvisited.begin());
        while (!frontier.empty()) {
            const unsigned long u = frontier.top().second;
            frontier.pop();
            // An improved offer is pushed as a new pair while the old one stays in the queue. The
            // lighter pair comes out first, and the later ones find the vertex gone from the
            // unvisited set.
            if (unvisited.erase(u) == 0) {
                continue;
            }
            for (const auto& [v, weight] : graph.get_edges(u)) {
                ++operations;
                if (unvisited.count(v) == 0) {
                    continue;
                }
                // The first offer is accepted whatever its weight, so an edge of the largest
                // weight can still reach a vertex. After that only a strictly lighter one replaces
                // it, which keeps the earlier source on ties.
                const auto [offer, first] = offers.try_emplace(v, weight, u);
                if (first || weight < offer->second.first) {
                    offer->second = {weight, u};
                    frontier.emplace(weight, v);
                }
            }
        }
    }
    Input tree;
    // The edges are added in order of the reached vertex, not in the order in which they joined.
    for (const auto& [vertex, offer] : offers) {
        tree.add_edge(offer.second, vertex, offer.first);
    }
    return {tree, operations};
}

}  // namespace reference

// Vertex ids of several shapes, for the index that finds an id's position.
struct id_shape {
    const char* name;
    // The shapes share one signature, although only the random one uses the engine.
    std::function<std::vector<unsigned long>(std::mt19937_64&)> draw;
};

// std::unique drops only equal neighbours, so the sort has to come first. Callers depend on the
// sorted result: an id's place in it is the position that the index must report.
std::vector<unsigned long> distinct_sorted(std::vector<unsigned long> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<id_shape> id_shapes() {
    // Counts up from the first id: run(7, 3) would give 7, 8, 9. The run that starts at heaviest -
    // 59 has 60 ids and ends exactly at the largest one, without wrapping.
    const auto run = [](unsigned long first, unsigned long count) {
        std::vector<unsigned long> ids(count);
        std::iota(ids.begin(), ids.end(), first);
        return ids;
    };
    return {
        {"contiguous_from_zero", [run](std::mt19937_64&) { return run(0, 60); }},
        {"contiguous_to_the_largest_id", [run](std::mt19937_64&) { return run(heaviest - 59, 60); }},
        {"spread_over_the_whole_range",
         [](std::mt19937_64& engine) {
             // Both ends of the id range are always present, so the index has to span all of it
             // without overflowing.
             std::vector<unsigned long> ids{0, heaviest};
             for (int k = 0; k < 60; ++k) {
                 ids.push_back(engine());
             }
             return distinct_sorted(ids);
         }},
        // Most ids in one bucket of the index, so that lookups search within it.
        {"crowded_with_outliers",
         [run](std::mt19937_64&) {
             std::vector<unsigned long> ids = run(1000, 50);
             // Fifty ids lie between 1000 and 1049, while these three stretch the range from 3
             // almost to the largest value.
             ids.insert(ids.end(), {3, 1UL << 40, heaviest - 1});
             return distinct_sorted(ids);
         }},
        {"single_vertex", [run](std::mt19937_64&) { return run(7, 1); }},
    };
}

// A neighbour id that is not a vertex: below, between or above the vertices.
unsigned long non_vertex(std::mt19937_64& engine, const std::vector<unsigned long>& ids) {
    for (;;) {
        // Either one above or one below a vertex, in unsigned arithmetic: subtracting 2 after
        // adding 1 gives the id below. At the ends this wraps, so below 0 comes the largest id,
        // which is still a valid candidate.
        const unsigned long beside = ids[engine() % ids.size()] + 1 - 2 * (engine() % 2);
        const unsigned long candidate = engine() % 3 == 0 ? beside : engine();
        // The search needs sorted ids. A candidate that turns out to be a vertex is drawn again,
        // as happens with ids next to each other in a contiguous run.
        if (!std::binary_search(ids.begin(), ids.end(), candidate)) {
            return candidate;
        }
    }
}

// Entries between the given vertices, each stored from one end or from both, some to neighbours that are
// not vertices, with few distinct weights (many ties) and the largest weight among them.
graph_type random_adjacency(std::mt19937_64& engine, const std::vector<unsigned long>& ids, unsigned long entries) {
    graph_type::adjacency adjacency;
    for (unsigned long vertex : ids) {
        // Naming the key creates the vertex, so that one which gets no entry below is still there.
        adjacency[vertex];
    }
    for (unsigned long k = 0; k < entries; ++k) {
        const unsigned long u = ids[engine() % ids.size()];
        const unsigned long weight = engine() % 8 == 0 ? heaviest : engine() % 4;
        const bool to_vertex = engine() % 8 != 0;
        const unsigned long v = to_vertex ? ids[engine() % ids.size()] : non_vertex(engine, ids);
        adjacency[u].emplace(v, weight);
        // Two in three entries between vertices are mirrored. An entry to a non-vertex must not
        // be, because adjacency[v] would create the key and turn v into a vertex.
        if (to_vertex && engine() % 3 != 0) {
            adjacency[v].emplace(u, weight);
        }
    }
    return graph_type(adjacency);
}

// The tests below run once for each position type, with 32-bit positions and with size_t.
template <typename Position>
class DensePositions : public testing::Test {};

using position_types = testing::Types<std::uint32_t, std::size_t>;
TYPED_TEST_SUITE(DensePositions, position_types);

TYPED_TEST(DensePositions, EveryVertexIsFoundAtItsRankAndNoOtherIdIsFound) {
    using dense_graph = quorvil::graph::detail::dense_graph<unsigned long, TypeParam>;
    std::mt19937_64 engine(3);
    for (const id_shape& shape : id_shapes()) {
        SCOPED_TRACE(shape.name);
        const std::vector<unsigned long> ids = shape.draw(engine);
        // Without entries the graph is only its vertices, so this checks the index alone.
        const dense_graph dense(random_adjacency(engine, ids, 0));
        for (std::size_t position = 0; position < ids.size(); ++position) {
            EXPECT_EQ(dense.find(ids[position]), static_cast<TypeParam>(position));
        }
        for (int k = 0; k < 200; ++k) {
            EXPECT_EQ(dense.find(non_vertex(engine, ids)), dense_graph::absent);
        }
    }
    // An index over no vertices must still answer a lookup, with the same value as for any other
    // unknown id.
    EXPECT_EQ(dense_graph(graph_type()).find(0), dense_graph::absent);
}

TYPED_TEST(DensePositions, TreesAndCountsMatchTheMapBasedAlgorithms) {
    namespace detail = quorvil::graph::detail;
    std::mt19937_64 engine(11);
    for (const id_shape& shape : id_shapes()) {
        SCOPED_TRACE(shape.name);
        for (int trial = 0; trial < 40; ++trial) {
            const std::vector<unsigned long> ids = shape.draw(engine);
            // Between none and four entries per vertex: up to 240 for sixty ids. Low draws leave
            // many small components, high ones more cycles and ties.
            const graph_type graph = random_adjacency(engine, ids, engine() % (4 * ids.size() + 1));
            const edge_list before = graph.get_edges();

            // The position type is given here explicitly, so both widths are tested on small
            // graphs.
            const auto [kruskal_tree, kruskal_operations] = detail::kruskal_on<unsigned long, TypeParam>(graph);
            const auto [expected_kruskal_tree, expected_kruskal_operations] = reference::kruskal(graph);
            // The edges themselves are compared, not just their total weight: replacing map keys
            // by positions must not change how a tie is settled.
            EXPECT_EQ(kruskal_tree.get_edges(), expected_kruskal_tree.get_edges());
            EXPECT_EQ(kruskal_operations, expected_kruskal_operations);

            const auto [prim_tree, prim_operations] = detail::prim_on<unsigned long, TypeParam>(graph);
            const auto [expected_prim_tree, expected_prim_operations] = reference::prim(graph);
            EXPECT_EQ(prim_tree.get_edges(), expected_prim_tree.get_edges());
            EXPECT_EQ(prim_operations, expected_prim_operations);

            EXPECT_EQ(graph.get_edges(), before);
        }
    }
}

// ---- Kruskal's sort against std::sort ----

using sort_record = quorvil::graph::detail::weighted_edge<unsigned long, std::uint32_t>;

// The size of the largest inputs; the sanitized build, some ten times slower, sorts a tenth of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t largest_input = 100'000;
#else
constexpr std::size_t largest_input = 1'000'000;
#endif

// Records of the given weights, each holding its first position, so that an order shows where every record went.
std::vector<sort_record> records_of(const std::vector<unsigned long>& weights) {
    std::vector<sort_record> records(weights.size());
    for (std::size_t k = 0; k < weights.size(); ++k) {
        // The sort looks at the weight alone, so the first end is free to carry the record's
        // starting position. The position has to fit in 32 bits.
        records[k] = {weights[k], static_cast<std::uint32_t>(k), 0};
    }
    return records;
}

// Reads the positions back in the current order. Weights 5, 3 sorted give 1, 0: the record now in
// front started second. Equal weights can be told apart this way too.
std::vector<std::uint32_t> first_positions(const std::vector<sort_record>& records) {
    std::vector<std::uint32_t> positions;
    for (const sort_record& record : records) {
        positions.push_back(record.u);
    }
    return positions;
}

struct counted_sort {
    std::vector<std::uint32_t> order;  // the first positions of the records, sorted
    unsigned long comparisons;
    // True when the sort gave up partitioning, which tests can require so that they don't pass
    // without reaching that path.
    bool reached_heapsort;
};

// std::sort through a comparator that counts its calls. Its insertion sort and its heap's sifting both compare
// elements with a record held aside, outside the range, but only the sifting passes that record second: so a second
// argument outside the range shows that the sort went past its depth limit.
counted_sort std_sort(const std::vector<unsigned long>& weights) {
    std::vector<sort_record> records = records_of(weights);
    // Sorting through plain pointers into one block makes it possible to tell by its address
    // whether an argument lies in the range.
    sort_record* const first = records.data();
    const auto begin = reinterpret_cast<std::uintptr_t>(first);
    const std::uintptr_t bytes = records.size() * sizeof(sort_record);
    unsigned long comparisons = 0;
    bool reached_heapsort = false;
    std::sort(first, first + records.size(), [&](const sort_record& a, const sort_record& b) {
        ++comparisons;
        // The subtraction is unsigned, so an address before the block wraps to a huge value and
        // one comparison covers both sides. In a block of 48 bytes, offsets 0 to 47 are inside.
        // Once set, the flag stays set.
        reached_heapsort = reached_heapsort || reinterpret_cast<std::uintptr_t>(&b) - begin >= bytes;
        return a.weight < b.weight;
    });
    return {first_positions(records), comparisons, reached_heapsort};
}

// Expects the records of the weights sorted and counted as std::sort sorts and counts them; returns what it did.
counted_sort expect_sorted_as_std_sort(const std::vector<unsigned long>& weights) {
    // Both sides build their records from the same weights, so they start from identical input.
    // Equal counts alone would not prove equal order, nor the other way round, so both are
    // checked.
    counted_sort expected = std_sort(weights);
    std::vector<sort_record> records = records_of(weights);
    const unsigned long comparisons = quorvil::graph::detail::sort_by_weight(records);
    EXPECT_EQ(comparisons, expected.comparisons);
    // Compared whole, a million positions would be printed on a difference; the first one tells enough.
    const std::vector<std::uint32_t> order = first_positions(records);
    // std::mismatch is given no end for the second range. That is enough because both orders hold
    // one position per weight.
    const auto [ours, theirs] = std::mismatch(order.begin(), order.end(), expected.order.begin());
    EXPECT_TRUE(ours == order.end()) << "first difference at " << ours - order.begin();
    return expected;
}

// Weights chosen against std::sort while it sorts them: every weight stays undecided (above all decided ones) until a
// comparison of two undecided ones decides the one that looks like a pivot, as the next smallest. Sorting the weights
// so decided repeats the same comparisons, so every partition cuts off only a few records and the depth limit is
// reached.
std::vector<unsigned long> quicksort_adversary(std::size_t size) {
    // Decided weights count up from 0 and there can be at most as many as there are items, so they
    // stay below this value.
    const unsigned long undecided = size;
    std::vector<unsigned long> weight(size, undecided);
    unsigned long decided = 0;
    std::size_t candidate = 0;
    std::vector<std::size_t> items(size);
    std::iota(items.begin(), items.end(), std::size_t{0});
    // Item numbers are sorted while the weights stay in place, so each weight ends up recorded for
    // the item's original position. Items that are still undecided at the end share the largest
    // weight.
    std::sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) {
        if (weight[a] == undecided && weight[b] == undecided) {
            // Say items 4 and 7 meet undecided and neither is the candidate: 7 gets 0 and 4
            // becomes the candidate. If 4 then meets undecided 9, it gets 1 and the candidate
            // moves to 9. An item compared again and again, as a pivot is, thus turns out to be
            // among the smallest.
            weight[a == candidate ? a : b] = decided++;
        }
        if (weight[a] == undecided) {
            candidate = a;
        } else if (weight[b] == undecided) {
            candidate = b;
        }
        return weight[a] < weight[b];
    });
    return weight;
}

struct key_shape {
    const char* name;
    // The weight for one position. The size is passed along for the shapes that depend on it, such
    // as the reversed one.
    std::function<unsigned long(std::size_t position, std::size_t size, std::mt19937_64&)> weight;
};

std::vector<key_shape> key_shapes() {
    // For five records the organ pipe gives 0, 1, 2, 1, 0: rising, then falling, with each weight
    // but the middle one twice. The equal weights make every comparison false, so the order comes
    // entirely from the moves of the algorithm.
    return {
        {"random", [](std::size_t, std::size_t, std::mt19937_64& engine) { return engine(); }},
        {"sorted", [](std::size_t k, std::size_t, std::mt19937_64&) { return k; }},
        {"reversed", [](std::size_t k, std::size_t size, std::mt19937_64&) { return size - k; }},
        {"organ_pipe", [](std::size_t k, std::size_t size, std::mt19937_64&) { return std::min(k, size - 1 - k); }},
        {"all_equal", [](std::size_t, std::size_t, std::mt19937_64&) { return heaviest; }},
        {"few_distinct", [](std::size_t, std::size_t, std::mt19937_64& engine) { return engine() % 4; }},
    };
}

TEST(KruskalSort, OrdersAndCountsAsStdSortOnEveryShapeAndSize) {
    std::mt19937_64 engine(13);
    for (const key_shape& shape : key_shapes()) {
        // The empty and tiny sizes have little or nothing to sort. The others lie on both sides of
        // 16, up to which the usual std::sort leaves the work to insertion sort, and of 32.
        for (const std::size_t size : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 1000}) {
            SCOPED_TRACE(std::string(shape.name) + " of " + std::to_string(size));
            std::vector<unsigned long> weights(size);
            for (std::size_t k = 0; k < size; ++k) {
                weights[k] = shape.weight(k, size, engine);
            }
            expect_sorted_as_std_sort(weights);
        }
    }
}

TEST(KruskalSort, OrdersAndCountsAsStdSortOnLargeInputs) {
    std::mt19937_64 engine(17);
    for (const key_shape& shape : key_shapes()) {
        SCOPED_TRACE(shape.name);
        // Sizes this large go through many levels of partitioning, which the small ones above do
        // not.
        std::vector<unsigned long> weights(largest_input);
        for (std::size_t k = 0; k < largest_input; ++k) {
            weights[k] = shape.weight(k, largest_input, engine);
        }
        expect_sorted_as_std_sort(weights);
    }
}

TEST(KruskalSort, FollowsStdSortIntoItsHeapsortBeyondTheDepthLimit) {
    // Past its depth limit std::sort makes twice the comparisons, slow in the unoptimised test build: the largest
    // input here is a tenth of the others.
    for (const std::size_t size : {std::size_t{100}, std::size_t{1000}, largest_input / 10}) {
        SCOPED_TRACE(size);
        // The flag comes from std::sort itself, so an adversary that no longer drives it to the
        // heapsort fails here instead of testing less unnoticed.
        EXPECT_TRUE(expect_sorted_as_std_sort(quicksort_adversary(size)).reached_heapsort);
    }
}

// ---- Kruskal against the map-based algorithm with std::sort, on graphs of every kind ----

// Edges among the first `vertices` ids, their weights drawn by `weight`; some vertices may be left isolated.
graph_type drawn_graph(std::mt19937_64& engine, unsigned long vertices, std::size_t edges,
                       const std::function<unsigned long(std::mt19937_64&)>& weight) {
    graph_type graph;
    // All vertices are added before any edge, so those that no edge draws remain as isolated ones.
    // The number of vertices must not be zero, since the draws below are taken modulo it.
    for (unsigned long vertex = 0; vertex < vertices; ++vertex) {
        graph.add_vertex(vertex);
    }
    for (std::size_t k = 0; k < edges; ++k) {
        const unsigned long u = engine() % vertices;
        graph.add_edge(u, engine() % vertices, weight(engine));
    }
    return graph;
}

// Components on disjoint ranges of ids, with isolated vertices between them.
graph_type forest_graph(std::mt19937_64& engine, std::size_t edges) {
    graph_type graph;
    // The components use ids 0 to 9, 100 to 109 and so on, and 99, 199, 299 and 399 stay isolated.
    // No edge crosses from one range to another.
    for (unsigned long component = 0; component < 4; ++component) {
        const unsigned long first = 100 * component;
        graph.add_vertex(first + 99);
        // The division rounds down: seven edges give one to each component, four in all, and fewer
        // than four leave only the isolated vertices.
        for (std::size_t k = 0; k < edges / 4; ++k) {
            graph.add_edge(first + engine() % 10, first + engine() % 10, engine() % 3);
        }
    }
    return graph;
}

struct graph_kind {
    const char* name;
    std::function<graph_type(std::mt19937_64&, std::size_t edges)> draw;
};

std::vector<graph_kind> graph_kinds() {
    return {
        {"all_weights_equal",
         [](std::mt19937_64& engine, std::size_t edges) {
             // Adding 2 keeps the number of vertices above zero even when no edges are asked for.
             // With all weights equal, the tree depends entirely on the order in which the sort
             // leaves the entries.
             return drawn_graph(engine, 2 + edges / 3, edges, [](std::mt19937_64&) { return 7UL; });
         }},
        // On four vertices, most edges are parallel to another and a quarter are self-loops.
        {"parallel_edges_and_self_loops",
         [](std::mt19937_64& engine, std::size_t edges) {
             return drawn_graph(engine, 4, edges, [](std::mt19937_64& draw) { return draw() % 5; });
         }},
        {"extreme_weights",
         [](std::mt19937_64& engine, std::size_t edges) {
             return drawn_graph(engine, 2 + edges / 2, edges, [](std::mt19937_64& draw) {
                 // Weights 0 and 1 next to the two largest: a comparison by subtraction or through
                 // a signed type would put them in the wrong order.
                 return std::array{0UL, 1UL, heaviest - 1, heaviest}[draw() % 4];
             });
         }},
        {"distinct_weights",
         [](std::mt19937_64& engine, std::size_t edges) {
             return drawn_graph(engine, 2 + edges / 4, edges, [](std::mt19937_64& draw) { return draw(); });
         }},
        {"forest_with_isolated_vertices", forest_graph},
        {"one_sided_entries_to_non_vertices",
         [](std::mt19937_64& engine, std::size_t edges) {
             // The ids start at 50, so an id and its position differ, and confusing the two would
             // show.
             std::vector<unsigned long> ids(2 + edges / 3);
             std::iota(ids.begin(), ids.end(), 50UL);
             return random_adjacency(engine, ids, edges);
         }},
    };
}

void expect_kruskal_as_reference(const graph_type& graph) {
    const auto [tree, elapsed, operations] = quorvil::graph::kruskal(graph);
    const auto [expected_tree, expected_operations] = reference::kruskal(graph);
    EXPECT_EQ(tree.get_edges(), expected_tree.get_edges());
    // The text also lists vertices that have no entries, which get_edges() cannot show.
    EXPECT_EQ(tree.to_string(), expected_tree.to_string());
    EXPECT_EQ(operations, expected_operations);
}

TEST(Kruskal, TreesAndCountsMatchTheReferenceOnEveryKindAndSize) {
    std::mt19937_64 engine(19);
    for (const graph_kind& kind : graph_kinds()) {
        // From no edges up to 3000, with groups close around 8 and 16. The engine runs on through
        // all kinds and sizes, so each one gets different draws.
        for (const std::size_t edges : {0, 1, 7, 8, 9, 15, 16, 17, 40, 300, 3000}) {
            SCOPED_TRACE(std::string(kind.name) + " with " + std::to_string(edges) + " edges");
            expect_kruskal_as_reference(kind.draw(engine, edges));
        }
    }
}

// Entries whose weights, in the order that Kruskal reads them, are the adversary's: forty vertices each with an
// entry to every one, so that the sort goes past its depth limit and the tree still has cycles to refuse.
TEST(Kruskal, TreeAndCountMatchTheReferenceWhereTheSortReachesItsHeapsort) {
    constexpr unsigned long vertices = 40;
    const std::vector<unsigned long> weights = quicksort_adversary(vertices * vertices);
    // Stops the test if these weights do not drive std::sort to its heapsort, because the
    // comparison below would then say nothing about that path.
    ASSERT_TRUE(std_sort(weights).reached_heapsort);
    graph_type::adjacency adjacency;
    for (unsigned long u = 0; u < vertices; ++u) {
        for (unsigned long v = 0; v < vertices; ++v) {
            // Entries are read by vertex and then by neighbour, so weight number 40 * u + v is
            // read at exactly that place: for u = 2 and v = 5 it is number 85. Each neighbour
            // occurs once per vertex, so the set neither drops nor reorders anything and all 1600
            // entries reach the sort.
            adjacency[u].emplace(v, weights[u * vertices + v]);
        }
    }
    expect_kruskal_as_reference(graph_type(adjacency));
}

// ---- the container against the ordered map of sets that it stands for ----

// The graph as an ordered map of sets, every operation written the plain way: the model that the container's
// results, orders and errors must match.
class map_model {
  public:
    map_model() = default;
    // Takes the entries as they are: nothing is mirrored, and neighbours that are not keys stay
    // that way.
    explicit map_model(graph_type::adjacency adjacency) : adjacency(std::move(adjacency)) {}

    void add_vertex(unsigned long vertex) { adjacency[vertex]; }
    void add_edge(unsigned long u, unsigned long v, unsigned long weight) {
        // For a self-loop both lines insert the same entry and the set keeps one. An exact repeat
        // of an edge disappears in the same way.
        adjacency[u].emplace(v, weight);
        adjacency[v].emplace(u, weight);
    }
    vertex_set get_vertices() const {
        vertex_set vertices;
        for (const auto& item : adjacency) {
            vertices.insert(item.first);
        }
        return vertices;
    }
    // An unknown vertex throws out_of_range from the map, and the message is part of what the
    // graph must reproduce.
    graph_type::entries get_edges(unsigned long vertex) const { return adjacency.at(vertex); }
    edge_list get_edges() const {
        edge_list edges;
        for (const auto& [vertex, entries] : adjacency) {
            for (const auto& [neighbour, weight] : entries) {
                edges.emplace_back(vertex, neighbour, weight);
            }
        }
        return edges;
    }
    vertex_set get_adjacent_vertices(unsigned long vertex) const {
        vertex_set adjacent;
        for (const auto& entry : adjacency.at(vertex)) {
            adjacent.insert(entry.first);
        }
        return adjacent;
    }
    unsigned long get_edge_weight(unsigned long u, unsigned long v) const {
        // Entries are ordered by neighbour and then by weight, so the first match is the lightest
        // of parallel edges. An unknown u throws from at() before the search begins, which keeps
        // the two errors apart.
        for (const auto& [neighbour, weight] : adjacency.at(u)) {
            if (neighbour == v) {
                return weight;
            }
        }
        throw std::runtime_error("Edge not found");
    }
    std::string to_string() const {
        std::string text;
        for (const auto& [vertex, entries] : adjacency) {
            // A vertex without entries still gets its line, with a space after the colon.
            text += std::to_string(vertex) + ": ";
            for (const auto& [neighbour, weight] : entries) {
                text += "(" + std::to_string(neighbour) + ", " + std::to_string(weight) + ") ";
            }
            text += "\n";
        }
        return text;
    }

  private:
    graph_type::adjacency adjacency;
};

// The describe overloads turn each kind of result into text, so that outcome can return a value
// and an error in the same form. They have to be declared before outcome: the argument types do
// not lead the compiler to this namespace later.
std::string describe(const vertex_set& vertices) {
    std::string text;
    for (unsigned long vertex : vertices) {
        text += std::to_string(vertex) + " ";
    }
    return text;
}

std::string describe(const graph_type::entries& entries) {
    std::string text;
    for (const auto& [neighbour, weight] : entries) {
        text += std::to_string(neighbour) + "/" + std::to_string(weight) + " ";
    }
    return text;
}

std::string describe(unsigned long value) {
    return std::to_string(value);
}

// A read's result, or the type and message of what it threw.
template <typename Read>
std::string outcome(Read read) {
    // Any other kind of exception passes through and fails the test. Neither of the two types
    // caught here derives from the other, so their order does not matter.
    try {
        return describe(read());
    } catch (const std::out_of_range& error) {
        return std::string("out_of_range: ") + error.what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime_error: ") + error.what();
    }
}

// Few ids and weights, the extremes among them, so that parallel entries, self-loops and repeats are common.
constexpr std::array<unsigned long, 8> model_ids{0, 1, 2, 3, 7, 1UL << 63, heaviest - 1, heaviest};
// The largest weight is drawn as often as each of the small ones.
constexpr std::array<unsigned long, 5> model_weights{0, 1, 2, 3, heaviest};

// Holds the graph and the model side by side and applies every write to both, so that any read may
// be compared at any time. The engine is a member, so a seed fixes the whole sequence of steps.
struct model_run {
    std::mt19937_64 engine;
    graph_type graph;
    map_model model;

    template <std::size_t size>
    unsigned long draw(const std::array<unsigned long, size>& values) {
        return values[engine() % size];
    }

    // An adjacency map of a few keys, one-sided entries and neighbours that are not keys, given to the graph
    // either as the map or as items in any order with repeats and repeated keys (the first one counts).
    void rebuild() {
        // The list keeps repeated entries and repeated keys in the order drawn, while the map
        // below holds the same data already ordered and without repeats. Both must describe one
        // graph.
        std::vector<graph_type::adjacency_item> items;
        graph_type::adjacency adjacency;
        for (unsigned long k = engine() % 6; k > 0; --k) {
            graph_type::adjacency_item item{draw(model_ids), {}};
            for (unsigned long n = engine() % 5; n > 0; --n) {
                item.second.emplace_back(draw(model_ids), draw(model_weights));
                if (engine() % 4 == 0) {
                    item.second.push_back(item.second.back());
                }
            }
            const auto& entries = item.second;
            // emplace does nothing for a key that is already there, so the first item with a key
            // wins. The entries have to be read here, before the next line moves the item away.
            adjacency.emplace(item.first, graph_type::entries(entries.begin(), entries.end()));
            items.push_back(std::move(item));
        }
        // The model always starts from the map. When the graph is built from the list, its
        // constructor has to reach the same state by its own sorting and removal of repeats.
        graph = engine() % 2 == 0 ? graph_type(adjacency) : graph_type(items);
        model = map_model(adjacency);
    }

    void step() {
        const unsigned long u = draw(model_ids);
        // A quarter of the draws force a self-loop, or a lookup from a vertex to itself, and the
        // independent draw can add more.
        const unsigned long v = engine() % 4 == 0 ? u : draw(model_ids);
        // Nine of the thirteen values have a case of their own and the other four add an edge, so
        // the graph grows between reads and copies.
        switch (engine() % 13) {
            case 0:
                graph.add_vertex(u);
                model.add_vertex(u);
                break;
            case 1:
                rebuild();
                break;
            case 2:
                graph = graph_type(graph);  // a copy goes on from the same state
                break;
            case 3:
                EXPECT_EQ(graph.get_vertices(), model.get_vertices());
                break;
            case 4:
                // Through outcome, an unknown vertex is a result to compare like any other: both
                // sides have to throw the same type with the same message.
                EXPECT_EQ(outcome([&] { return graph.get_edges(u); }), outcome([&] { return model.get_edges(u); }));
                break;
            case 5:
                EXPECT_EQ(outcome([&] { return graph.get_adjacent_vertices(u); }),
                          outcome([&] { return model.get_adjacent_vertices(u); }));
                break;
            case 6:
                EXPECT_EQ(outcome([&] { return graph.get_edge_weight(u, v); }),
                          outcome([&] { return model.get_edge_weight(u, v); }));
                break;
            case 7:
                EXPECT_EQ(graph.get_edges(), model.get_edges());
                // The text is compared as well because vertices without entries are missing from
                // the list of edges.
                EXPECT_EQ(graph.to_string(), model.to_string());
                break;
            case 8:
                expect_same_trees();
                break;
            default: {
                const unsigned long weight = draw(model_weights);
                graph.add_edge(u, v, weight);
                model.add_edge(u, v, weight);
                break;
            }
        }
    }

    void expect_same_trees() const {
        // The graph goes through the library's algorithms and the model through the reference
        // ones, so a wrong entry order in the container shows up as a different tree or count.
        const auto [kruskal_tree, kruskal_time, kruskal_operations] = quorvil::graph::kruskal(graph);
        const auto [model_kruskal_tree, model_kruskal_operations] = reference::kruskal(model);
        EXPECT_EQ(kruskal_tree.get_edges(), model_kruskal_tree.get_edges());
        EXPECT_EQ(kruskal_operations, model_kruskal_operations);
        const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(graph);
        const auto [model_prim_tree, model_prim_operations] = reference::prim(model);
        EXPECT_EQ(prim_tree.get_edges(), model_prim_tree.get_edges());
        EXPECT_EQ(prim_operations, model_prim_operations);
    }
};

TEST(GraphModel, ReadsMatchTheOrderedMapOfSetsBetweenAnyWrites) {
    for (unsigned long seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        // Each seed starts from an empty graph and model, so a failing one can be run again alone.
        model_run run{std::mt19937_64(seed), graph_type(), map_model()};
        for (int k = 0; k < 120; ++k) {
            run.step();
        }
        // The steps may end on a write with no read after it, so the final state is compared here.
        EXPECT_EQ(run.graph.to_string(), run.model.to_string());
        run.expect_same_trees();
    }
}

// Counts what the spanning tree algorithms report to their observers.
struct counting_observer : quorvil::graph::no_observer {
    // The algorithms take the observer as a type, not as an object, so the counts live in static
    // members. They carry over from one run to the next until a test resets them.
    static inline unsigned long steps = 0;
    static inline unsigned long joins = 0;
    static inline unsigned long improvements = 0;
    // A comparison of the sort, an entry examined and an entry passed over each count as one step,
    // matching what the algorithms include in their own totals.
    static void compared() { ++steps; }
    template <typename T>
    static void examined(const T&, const T&, const T&) {
        ++steps;
    }
    template <typename T>
    static void passed_over(const T&, const T&) {
        ++steps;
    }
    template <typename T>
    static void joined(const T&, const T&) {
        ++joins;
    }
    template <typename T>
    static void improved(const T&, const T&, const T&) {
        ++improvements;
    }
};

TEST(observer, sees_every_step_counted_and_every_tree_edge) {
    // A one-sided entry to 9, which is no vertex, is passed over by both algorithms.
    const quorvil::graph::Graph<unsigned long> graph(quorvil::graph::Graph<unsigned long>::adjacency{
        {1, {{2, 4}, {3, 1}, {9, 2}}}, {2, {{1, 4}, {3, 2}}}, {3, {{1, 1}, {2, 2}}}, {5, {}}});
    // The statics are cleared before the run because another use of the observer would have left
    // its counts in them.
    counting_observer::steps = counting_observer::joins = 0;
    const auto [kruskal_tree, kruskal_time, kruskal_steps] =
        quorvil::graph::kruskal<unsigned long, counting_observer>(graph);
    EXPECT_EQ(counting_observer::steps, kruskal_steps);
    // Vertices 1, 2 and 3 are connected and need two edges; 5 has no entries and joins nothing.
    EXPECT_EQ(counting_observer::joins, 2U);
    counting_observer::steps = 0;
    const auto [prim_tree, prim_time, prim_steps] = quorvil::graph::prim<unsigned long, counting_observer>(graph);
    EXPECT_EQ(counting_observer::steps, prim_steps);
    EXPECT_GE(counting_observer::improvements, 2U);
}

// A clock that notes, each time it is read, whether the graph being timed had anything left to merge.
struct settle_noting_clock {
    using time_point = std::chrono::system_clock::time_point;
    // Has to be set before an algorithm reads the clock, since now() goes through it.
    static inline const graph_type* graph = nullptr;
    static inline std::vector<bool> settled_at_reads;
    // Notes the state of the graph first and then returns the real time, so the algorithms can
    // measure as usual.
    static time_point now() {
        settled_at_reads.push_back(graph->settled());
        return std::chrono::system_clock::now();
    }
};

TEST(SpanningTrees, TheClockStartsOnlyOnceTheGraphHasMergedWhatWasAppended) {
    using quorvil::graph::no_observer;
    const std::array algorithms{&quorvil::graph::kruskal<unsigned long, no_observer, settle_noting_clock>,
                                &quorvil::graph::prim<unsigned long, no_observer, settle_noting_clock>};
    // Each algorithm gets a newly built graph, because a run leaves its graph settled and a second
    // run on it would prove nothing about the order of merging and timing.
    for (const auto algorithm : algorithms) {
        // Vertices added after the edges take slots that the id order has not placed yet.
        const graph_type graph = from_edges({{3, 1, 5}, {1, 2, 4}, {2, 3, 1}}, {7, 0});
        // If the graph were settled from the start, the clock would note true at every read
        // whatever the algorithm did first.
        ASSERT_FALSE(graph.settled());
        settle_noting_clock::graph = &graph;
        // The notes are static and would still hold those of the previous algorithm.
        settle_noting_clock::settled_at_reads.clear();
        const auto [tree, elapsed, steps] = algorithm(graph);
        // Exactly two reads, at the start and at the end. The first being true shows that the
        // merging was finished before the timing began.
        EXPECT_EQ(settle_noting_clock::settled_at_reads, (std::vector<bool>{true, true}));
        EXPECT_EQ(tree.get_edges(), (edge_list{{1, 2, 4}, {2, 1, 4}, {2, 3, 1}, {3, 2, 1}}));
    }
}

}  // namespace
