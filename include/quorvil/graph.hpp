// A weighted undirected graph and its minimum spanning trees by Kruskal's and by Prim's method, both timed.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvil::graph {

// Vertex ids and weights share the type T. Each undirected edge is stored as an entry (neighbour, weight)
// in the set of both of its ends; a self-loop is stored once.
template <typename T>
class Graph {
  public:
    using entries = std::set<std::pair<T, T>>;
    using adjacency = std::map<T, entries>;

    Graph() = default;

    // Taken over as given: the map may be one-sided and may name neighbours that are not keys.
    explicit Graph(adjacency adjacency_list) : adjacency_list(std::move(adjacency_list)) {}

    void add_vertex(const T& vertex) { adjacency_list.try_emplace(vertex); }

    void add_edge(const T& u, const T& v, const T& weight) {
        add_vertex(u);
        add_vertex(v);
        adjacency_list[u].emplace(v, weight);
        adjacency_list[v].emplace(u, weight);
    }

    std::set<T> get_vertices() const {
        std::set<T> vertices;
        for (const auto& item : adjacency_list) {
            vertices.insert(vertices.end(), item.first);
        }
        return vertices;
    }

    entries get_edges(const T& vertex) const { return adjacency_list.at(vertex); }

    // (vertex, neighbour, weight) by vertex, then neighbour, then weight: every edge once from each end.
    std::vector<std::tuple<T, T, T>> get_edges() const {
        std::vector<std::tuple<T, T, T>> edges;
        for (const auto& [vertex, neighbours] : adjacency_list) {
            for (const auto& [neighbour, weight] : neighbours) {
                edges.emplace_back(vertex, neighbour, weight);
            }
        }
        return edges;
    }

    std::set<T> get_adjacent_vertices(const T& vertex) const {
        std::set<T> adjacent;
        for (const auto& entry : adjacency_list.at(vertex)) {
            adjacent.insert(adjacent.end(), entry.first);
        }
        return adjacent;
    }

    // Entries order by neighbour, then weight, so the first entry for v carries the lightest parallel edge.
    T get_edge_weight(const T& u, const T& v) const {
        const entries& neighbours = adjacency_list.at(u);
        const auto entry = neighbours.lower_bound({v, std::numeric_limits<T>::min()});
        if (entry == neighbours.end() || entry->first != v) {
            throw std::runtime_error("Edge not found");
        }
        return entry->second;
    }

    // One line per vertex: "v: (neighbour, weight) (neighbour, weight) \n".
    std::string to_string() const {
        std::string text;
        for (const auto& [vertex, neighbours] : adjacency_list) {
            text += std::to_string(vertex) + ": ";
            for (const auto& [neighbour, weight] : neighbours) {
                text += "(" + std::to_string(neighbour) + ", " + std::to_string(weight) + ") ";
            }
            text += "\n";
        }
        return text;
    }

  private:
    adjacency adjacency_list;
};

using elapsed_nanoseconds = std::chrono::duration<unsigned long, std::nano>;

// (tree or forest, elapsed time, operation count)
template <typename T>
using spanning_tree = std::tuple<Graph<T>, elapsed_nanoseconds, unsigned long>;

namespace detail {

// The wall clock may be set back during a run; that interval is reported as zero rather than wrapping
// round to centuries in the unsigned count.
inline elapsed_nanoseconds nanoseconds_between(std::chrono::system_clock::time_point start,
                                               std::chrono::system_clock::time_point end) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return elapsed_nanoseconds(nanoseconds > 0 ? static_cast<unsigned long>(nanoseconds) : 0UL);
}

// Union-find root of x with full path compression.
template <typename T>
T find_root(std::map<T, T>& parent, const T& x) {
    T& up = parent.at(x);
    if (up != x) {
        up = find_root(parent, up);
    }
    return up;
}

}  // namespace detail

// Sorts every stored entry by weight and accepts each one whose ends are still in different components.
// The count is the number of weight comparisons made by the sort plus one per entry examined.
template <typename T>
spanning_tree<T> kruskal(const Graph<T>& graph) {
    const auto start = std::chrono::system_clock::now();
    std::map<T, T> parent;
    std::map<T, int> rank;
    for (const T& vertex : graph.get_vertices()) {
        parent.emplace_hint(parent.end(), vertex, vertex);
        rank.emplace_hint(rank.end(), vertex, 0);
    }
    unsigned long operations = 0;
    std::vector<std::tuple<T, T, T>> edges = graph.get_edges();
    std::sort(edges.begin(), edges.end(), [&operations](const auto& first, const auto& second) {
        ++operations;
        return std::get<2>(first) < std::get<2>(second);
    });

    Graph<T> tree;
    for (const auto& [u, v, weight] : edges) {
        ++operations;
        // A neighbour that is not a vertex belongs to no component and is never joined to the tree.
        if (parent.count(v) == 0) {
            continue;
        }
        const T a = detail::find_root(parent, u);
        const T b = detail::find_root(parent, v);
        if (a == b) {
            continue;
        }
        tree.add_edge(u, v, weight);
        if (rank[a] < rank[b]) {
            parent[a] = b;
        } else if (rank[a] > rank[b]) {
            parent[b] = a;
        } else {
            parent[b] = a;
            ++rank[a];
        }
    }
    const auto end = std::chrono::system_clock::now();
    return {std::move(tree), detail::nanoseconds_between(start, end), operations};
}

// Grows a tree from the smallest vertex, always taking the lightest edge to a new vertex. When the frontier
// runs dry with vertices left, the smallest of them starts a new tree, so the result is a spanning forest.
// The count is the number of entries examined: every entry of every vertex taken into the forest.
template <typename T>
spanning_tree<T> prim(const Graph<T>& graph) {
    const auto start = std::chrono::system_clock::now();
    std::set<T> unvisited = graph.get_vertices();
    // The lightest edge offered so far to each unvisited vertex, as (weight, tree end). A vertex without an
    // offer takes any weight, so an edge of the largest weight can join the tree like any other.
    std::map<T, std::pair<T, T>> offers;
    std::priority_queue<std::pair<T, T>, std::vector<std::pair<T, T>>, std::greater<std::pair<T, T>>> frontier;
    unsigned long operations = 0;

    while (!unvisited.empty()) {
        frontier.emplace(0, *unvisited.begin());
        while (!frontier.empty()) {
            const T u = frontier.top().second;
            frontier.pop();
            // Stale candidates stay in the heap and are skipped once their vertex has joined.
            if (unvisited.erase(u) == 0) {
                continue;
            }
            for (const auto& [v, weight] : graph.get_edges(u)) {
                ++operations;
                if (unvisited.count(v) == 0) {
                    continue;
                }
                const auto [offer, first] = offers.try_emplace(v, weight, u);
                if (first || weight < offer->second.first) {
                    offer->second = {weight, u};
                    frontier.emplace(weight, v);
                }
            }
        }
    }

    // Every vertex that received an offer joined before its frontier emptied; the roots never receive one.
    Graph<T> tree;
    for (const auto& [vertex, offer] : offers) {
        tree.add_edge(offer.second, vertex, offer.first);
    }
    const auto end = std::chrono::system_clock::now();
    return {std::move(tree), detail::nanoseconds_between(start, end), operations};
}

}  // namespace quorvil::graph
