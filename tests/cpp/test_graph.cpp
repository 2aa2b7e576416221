#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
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

constexpr unsigned long heaviest = std::numeric_limits<unsigned long>::max();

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
    const graph_type graph = from_edges({{2, 1, 5}, {1, 3, 10}});
    EXPECT_EQ(graph.get_vertices(), (vertex_set{1, 2, 3}));
    EXPECT_EQ(graph.get_edges(), (edge_list{{1, 2, 5}, {1, 3, 10}, {2, 1, 5}, {3, 1, 10}}));
    EXPECT_EQ(graph.get_edges(1), (graph_type::entries{{2, 5}, {3, 10}}));
    EXPECT_EQ(graph.to_string(), "1: (2, 5) (3, 10) \n2: (1, 5) \n3: (1, 10) \n");
}

TEST(GraphContainer, SelfLoopsAndParallelEdges) {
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
    graph.add_vertex(6);
    EXPECT_EQ(graph.to_string(), "4: (5, 1) \n5: (4, 1) \n6: \n");
    EXPECT_EQ(graph_type().to_string(), "");
}

TEST(GraphContainer, ExtremeValuesOrderAndPrintAsUnsigned) {
    const graph_type graph = from_edges({{0, 1, heaviest}, {0, 1, 1}});
    EXPECT_EQ(graph.to_string(), "0: (1, 1) (1, 18446744073709551615) \n1: (0, 1) (0, 18446744073709551615) \n");
    EXPECT_EQ(graph.get_edge_weight(0, 1), 1UL);
}

TEST(GraphContainer, LookupFailures) {
    const graph_type graph = from_edges({{1, 2, 5}, {3, 4, 1}});
    expect_throw_with_message<std::runtime_error>([&] { graph.get_edge_weight(1, 9); }, "Edge not found");
    // 3 lies between the neighbours of 1 and of 4: the lookup must not return a neighbour's weight.
    expect_throw_with_message<std::runtime_error>([&] { graph.get_edge_weight(1, 3); }, "Edge not found");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_edge_weight(9, 1); }, "map::at");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_edges(9); }, "map::at");
    expect_throw_with_message<std::out_of_range>([&] { graph.get_adjacent_vertices(9); }, "map::at");
}

TEST(GraphContainer, AdjacencyMapIsTakenOverAsGiven) {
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
    edge_list edges = graph.get_edges();
    unsigned long comparisons = 0;
    std::sort(edges.begin(), edges.end(), [&comparisons](const auto& first, const auto& second) {
        ++comparisons;
        return std::get<2>(first) < std::get<2>(second);
    });
    return comparisons;
}

unsigned long total_weight(const graph_type& tree) {
    unsigned long total = 0;
    for (const auto& [u, v, weight] : tree.get_edges()) {
        total += u < v ? weight : 0;
    }
    return total;
}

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
    unsigned long prim_operations;
};

std::vector<tree_case> tree_cases() {
    return {
        {"empty", graph_type(), {}, 0},
        {"isolated_vertex", from_edges({}, {4}), {}, 0},
        {"single_edge", from_edges({{1, 2, 5}}), {{1, 2, 5}, {2, 1, 5}}, 2},
        {"triangle", from_edges({{1, 2, 1}, {2, 3, 2}, {1, 3, 3}}), {{1, 2, 1}, {2, 1, 1}, {2, 3, 2}, {3, 2, 2}}, 6},
        {"parallel_edges", from_edges({{1, 2, 5}, {1, 2, 3}}), {{1, 2, 3}, {2, 1, 3}}, 4},
        {"self_loop", from_edges({{1, 1, 0}, {1, 2, 9}}), {{1, 2, 9}, {2, 1, 9}}, 3},
        {"heaviest_weight_last", from_edges({{1, 2, heaviest}, {2, 3, 1}, {1, 3, 2}}),
         {{1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}}, 6},
        // The only way to reach 3 is an edge of the largest weight; it must still join the tree.
        {"heaviest_weight_bridge", from_edges({{2, 3, heaviest}, {3, 4, 1}}),
         {{2, 3, heaviest}, {3, 2, heaviest}, {3, 4, 1}, {4, 3, 1}}, 4},
        {"two_components", from_edges({{1, 2, 4}, {2, 3, 1}, {1, 3, 2}, {7, 8, 6}}, {5}),
         {{1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}, {7, 8, 6}, {8, 7, 6}}, 8},
    };
}

class SpanningTree : public testing::TestWithParam<tree_case> {};

TEST_P(SpanningTree, BothAlgorithmsFindTheTreeAndLeaveTheInputAlone) {
    const tree_case& sample = GetParam();
    const edge_list before = sample.graph.get_edges();

    const auto [kruskal_tree, kruskal_time, kruskal_operations] = quorvil::graph::kruskal(sample.graph);
    EXPECT_EQ(kruskal_tree.get_edges(), sample.tree);
    EXPECT_EQ(kruskal_operations, sort_comparisons(sample.graph) + before.size());

    const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(sample.graph);
    EXPECT_EQ(prim_tree.get_edges(), sample.tree);
    EXPECT_EQ(prim_operations, sample.prim_operations);

    EXPECT_EQ(sample.graph.get_edges(), before);
}

INSTANTIATE_TEST_SUITE_P(Graphs, SpanningTree, testing::ValuesIn(tree_cases()),
                         [](const testing::TestParamInfo<tree_case>& info) { return info.param.name; });

TEST(Prim, EqualWeightsKeepTheFirstCandidateAndPopTheSmallerVertex) {
    const auto [tree, time, operations] = quorvil::graph::prim(from_edges({{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}}));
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
    EXPECT_EQ(kruskal_operations, sort_comparisons(graph) + 3);

    const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(graph);
    EXPECT_EQ(prim_tree.get_edges(), only_edge);
    EXPECT_EQ(prim_operations, 3UL);
}

TEST(SpanningTrees, RandomGraphsAgreeOnWeightAndSpanEveryComponent) {
    std::mt19937_64 engine(7);
    for (const auto& [vertices, edges, weights] : std::vector<std::tuple<unsigned long, unsigned long, unsigned long>>{
             {40, 30, 5}, {40, 200, 3}, {200, 600, 1000}, {300, 3000, 10}}) {
        const graph_type graph = random_graph(engine, vertices, edges, weights);
        const auto [kruskal_tree, kruskal_time, kruskal_operations] = quorvil::graph::kruskal(graph);
        const auto [prim_tree, prim_time, prim_operations] = quorvil::graph::prim(graph);
        EXPECT_EQ(total_weight(kruskal_tree), total_weight(prim_tree));
        EXPECT_EQ(kruskal_tree.get_vertices(), prim_tree.get_vertices());
        EXPECT_EQ(kruskal_tree.get_edges().size(), prim_tree.get_edges().size());
        EXPECT_EQ(kruskal_operations, sort_comparisons(graph) + graph.get_edges().size());
        EXPECT_EQ(prim_operations, graph.get_edges().size());
    }
}

}  // namespace
