// A weighted undirected graph and its minimum spanning trees by Kruskal's and by Prim's method, both timed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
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

    // The stored map itself, for the algorithms that read every entry in one pass.
    const adjacency& adjacency_map() const noexcept { return adjacency_list; }

  private:
    adjacency adjacency_list;
};

using elapsed_nanoseconds = std::chrono::duration<unsigned long, std::nano>;

// The hooks the spanning tree algorithms call as they work, all empty, so that an algorithm built with it
// compiles them away. Vertices are named by their ids; an entry by its end, its neighbour and its weight.
struct no_observer {
    static void compared() {}  // two weights compared by Kruskal's sort
    template <typename T>
    static void examined(const T&, const T&, const T&) {}
    template <typename T>
    static void passed_over(const T&, const T&) {}  // an entry whose neighbour is not a vertex
    template <typename T>
    static void found(const T&, const T&) {}  // a vertex and the root of its component
    template <typename T>
    static void joined(const T&, const T&) {}  // the roots of two components, joined by the entry examined last
    template <typename T>
    static void rejected(const T&, const T&, const T&) {}  // an entry whose ends are already connected
    template <typename T>
    static void rooted(const T&) {}  // a vertex that starts a new tree of Prim's forest
    template <typename T>
    static void taken(const T&) {}
    template <typename T>
    static void improved(const T&, const T&, const T&) {}  // a vertex, its lighter offer and the offer's tree end
};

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

// The graph seen through positions: its vertices numbered 0..V-1 in id order, so that the algorithms keep
// their state in arrays, and its entries numbered in the order of get_edges(), vertex v's entries taking
// the slots first(v) up to first(v + 1).
template <typename T, typename Position>
class dense_graph {
    static_assert(std::is_unsigned_v<T>, "ids are bucketed by their unsigned offsets");
    using entries = typename Graph<T>::entries;

  public:
    // The position of a neighbour that is not a vertex.
    static constexpr Position absent = std::numeric_limits<Position>::max();

    explicit dense_graph(const Graph<T>& graph) {
        const auto& adjacency = graph.adjacency_map();
        ids.reserve(adjacency.size());
        sets.reserve(adjacency.size());
        firsts.reserve(adjacency.size() + 1);
        firsts.push_back(0);
        for (const auto& [vertex, stored] : adjacency) {
            ids.push_back(vertex);
            sets.push_back(&stored);
            firsts.push_back(firsts.back() + stored.size());
        }
        index_ids();
    }

    Position size() const { return static_cast<Position>(ids.size()); }
    const T& id(Position vertex) const { return ids[vertex]; }
    std::size_t first(Position vertex) const { return firsts[vertex]; }
    std::size_t entry_count() const { return firsts.back(); }

    Position find(const T& id) const {
        if (ids.empty() || id < ids.front() || id - ids.front() > span) {
            return absent;
        }
        const T bucket = bucket_of(id);
        const auto begin = ids.begin() + bucket_starts[bucket];
        const auto end = ids.begin() + bucket_starts[bucket + 1];
        const auto found = std::lower_bound(begin, end, id);
        return found != end && *found == id ? static_cast<Position>(found - ids.begin()) : absent;
    }

    // Calls visit(slot, vertex, neighbour, weight) once for every entry. The nodes of the sets lie scattered
    // in memory, so several sets are walked at once, one step each in turn, letting their cache misses
    // overlap instead of waiting for one another.
    template <typename Visit>
    void read_entries(Visit visit) const {
        struct walk {
            typename entries::const_iterator next, end;
            std::size_t slot;
            Position vertex;
        };
        std::array<walk, 16> walks;
        Position next_vertex = 0;
        const auto start_walk = [this, &next_vertex](walk& started) {
            for (; next_vertex < size(); ++next_vertex) {
                if (!sets[next_vertex]->empty()) {
                    started = {sets[next_vertex]->begin(), sets[next_vertex]->end(), firsts[next_vertex], next_vertex};
                    ++next_vertex;
                    return true;
                }
            }
            return false;
        };
        std::size_t running = 0;
        while (running < walks.size() && start_walk(walks[running])) {
            ++running;
        }
        while (running > 0) {
            for (std::size_t k = 0; k < running; ++k) {
                walk& current = walks[k];
                visit(current.slot++, current.vertex, find(current.next->first), current.next->second);
                if (++current.next == current.end && !start_walk(current)) {
                    current = walks[--running];
                    --k;
                }
            }
        }
    }

  private:
    // Buckets the sorted ids by their offset from the smallest, shifted so that there are at most V buckets:
    // a lookup takes one step for contiguous or evenly spread ids, and a short binary search in a crowded
    // bucket otherwise.
    void index_ids() {
        if (ids.empty()) {
            return;
        }
        span = ids.back() - ids.front();
        while ((span >> shift) >= ids.size()) {
            ++shift;
        }
        bucket_starts.resize(static_cast<std::size_t>(span >> shift) + 2);
        std::size_t position = 0;
        for (std::size_t bucket = 0; bucket < bucket_starts.size(); ++bucket) {
            while (position < ids.size() && bucket_of(ids[position]) < bucket) {
                ++position;
            }
            bucket_starts[bucket] = static_cast<Position>(position);
        }
    }

    T bucket_of(const T& id) const { return (id - ids.front()) >> shift; }

    std::vector<T> ids;
    std::vector<const entries*> sets;
    std::vector<std::size_t> firsts;
    T span = 0;
    unsigned shift = 0;
    std::vector<Position> bucket_starts;  // the first position of each bucket, then the end
};

template <typename T, typename Position>
struct weighted_edge {
    T weight;
    Position u;
    Position v;
};

// The graph that stores exactly the given edges, as add_edge would store them one by one. The edges form a
// forest (no self-loop, no pair joined twice), so each end's entries are distinct; they are grouped by end
// and ordered as a set orders them, so that every insertion goes at the end of its container.
template <typename T, typename Position>
Graph<T> forest_of(const dense_graph<T, Position>& dense, const std::vector<weighted_edge<T, Position>>& edges) {
    std::vector<std::size_t> first(static_cast<std::size_t>(dense.size()) + 1, 0);
    for (const auto& edge : edges) {
        ++first[edge.u + 1];
        ++first[edge.v + 1];
    }
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<std::pair<Position, T>> entries(2 * edges.size());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const auto& edge : edges) {
        entries[next[edge.u]++] = {edge.v, edge.weight};
        entries[next[edge.v]++] = {edge.u, edge.weight};
    }

    typename Graph<T>::adjacency adjacency;
    for (Position vertex = 0; vertex < dense.size(); ++vertex) {
        const auto begin = entries.begin() + first[vertex];
        const auto end = entries.begin() + first[vertex + 1];
        if (begin == end) {
            continue;
        }
        std::sort(begin, end);
        auto& stored = adjacency.emplace_hint(adjacency.end(), dense.id(vertex), typename Graph<T>::entries())->second;
        for (auto entry = begin; entry != end; ++entry) {
            stored.emplace_hint(stored.end(), dense.id(entry->first), entry->second);
        }
    }
    return Graph<T>(std::move(adjacency));
}

// Union-find over positions: union by rank, and full path compression on every lookup.
template <typename Position>
class disjoint_sets {
  public:
    explicit disjoint_sets(Position size) : parent(size), rank(size, 0) {
        std::iota(parent.begin(), parent.end(), Position{0});
    }

    Position find(Position x) {
        Position root = x;
        while (parent[root] != root) {
            root = parent[root];
        }
        while (parent[x] != root) {
            x = std::exchange(parent[x], root);
        }
        return root;
    }

    // Joins the sets of the roots a and b.
    void join(Position a, Position b) {
        if (rank[a] < rank[b]) {
            std::swap(a, b);
        } else if (rank[a] == rank[b]) {
            ++rank[a];
        }
        parent[b] = a;
    }

  private:
    std::vector<Position> parent;
    std::vector<unsigned char> rank;  // at most log2 of the set's size
};

template <typename T, typename Position, typename Observer = no_observer>
std::pair<Graph<T>, unsigned long> kruskal_on(const Graph<T>& graph) {
    const dense_graph<T, Position> dense(graph);
    // Records in the order of get_edges(), so that the sort below makes the same comparisons on the same
    // weights as it would on that list, and leaves equal weights in the same order.
    std::vector<weighted_edge<T, Position>> entries(dense.entry_count());
    dense.read_entries(
        [&entries](std::size_t slot, Position u, Position v, const T& weight) { entries[slot] = {weight, u, v}; });

    unsigned long operations = 0;
    std::sort(entries.begin(), entries.end(), [&operations](const auto& first, const auto& second) {
        ++operations;
        Observer::compared();
        return first.weight < second.weight;
    });

    disjoint_sets<Position> components(dense.size());
    std::vector<weighted_edge<T, Position>> accepted;
    for (const auto& entry : entries) {
        ++operations;
        // A neighbour that is not a vertex belongs to no component and is never joined to the tree.
        if (entry.v == dense.absent) {
            Observer::passed_over(dense.id(entry.u), entry.weight);
            continue;
        }
        Observer::examined(dense.id(entry.u), dense.id(entry.v), entry.weight);
        const Position a = components.find(entry.u);
        Observer::found(dense.id(entry.u), dense.id(a));
        const Position b = components.find(entry.v);
        Observer::found(dense.id(entry.v), dense.id(b));
        if (a != b) {
            accepted.push_back(entry);
            components.join(a, b);
            Observer::joined(dense.id(a), dense.id(b));
        } else {
            Observer::rejected(dense.id(entry.u), dense.id(entry.v), entry.weight);
        }
    }
    return {forest_of(dense, accepted), operations};
}

template <typename T, typename Position, typename Observer = no_observer>
std::pair<Graph<T>, unsigned long> prim_on(const Graph<T>& graph) {
    const dense_graph<T, Position> dense(graph);
    const Position vertices = dense.size();
    std::vector<std::pair<Position, T>> entries(dense.entry_count());  // (neighbour, weight)
    dense.read_entries(
        [&entries](std::size_t slot, Position, Position v, const T& weight) { entries[slot] = {v, weight}; });

    // The lightest edge offered so far to each unvisited vertex, as its weight and its tree end (absent while
    // there is no offer). A vertex without an offer takes any weight, so an edge of the largest weight can
    // join the tree like any other.
    std::vector<T> offer_weight(vertices);
    std::vector<Position> offer_end(vertices, dense.absent);
    std::vector<bool> visited(vertices, false);
    using candidate = std::pair<T, Position>;  // (weight, vertex)
    std::priority_queue<candidate, std::vector<candidate>, std::greater<candidate>> frontier;
    unsigned long operations = 0;

    // Position order is id order, so the first unvisited position is the smallest unvisited vertex.
    for (Position root = 0; root < vertices; ++root) {
        if (visited[root]) {
            continue;
        }
        Observer::rooted(dense.id(root));
        frontier.emplace(0, root);
        while (!frontier.empty()) {
            const Position u = frontier.top().second;
            frontier.pop();
            // Stale candidates stay in the heap and are skipped once their vertex has joined.
            if (visited[u]) {
                continue;
            }
            visited[u] = true;
            Observer::taken(dense.id(u));
            for (std::size_t k = dense.first(u); k < dense.first(u + 1); ++k) {
                ++operations;
                const auto& [v, weight] = entries[k];
                if (v == dense.absent) {
                    Observer::passed_over(dense.id(u), weight);
                    continue;
                }
                Observer::examined(dense.id(u), dense.id(v), weight);
                if (visited[v]) {
                    continue;
                }
                if (offer_end[v] == dense.absent || weight < offer_weight[v]) {
                    offer_weight[v] = weight;
                    offer_end[v] = u;
                    frontier.emplace(weight, v);
                    Observer::improved(dense.id(v), weight, dense.id(u));
                }
            }
        }
    }

    // Every vertex that received an offer joined before its frontier emptied; the roots never receive one.
    std::vector<weighted_edge<T, Position>> tree_edges;
    for (Position v = 0; v < vertices; ++v) {
        if (offer_end[v] != dense.absent) {
            tree_edges.push_back({offer_weight[v], offer_end[v], v});
        }
    }
    return {forest_of(dense, tree_edges), operations};
}

// Times run(position) with a value of the narrowest position type that numbers every vertex and leaves
// room for absent.
template <typename T, typename Run>
spanning_tree<T> timed(const Graph<T>& graph, Run run) {
    const auto start = std::chrono::system_clock::now();
    auto [tree, operations] = graph.adjacency_map().size() < std::numeric_limits<std::uint32_t>::max()
                                  ? run(std::uint32_t{})
                                  : run(std::size_t{});
    const auto end = std::chrono::system_clock::now();
    return {std::move(tree), nanoseconds_between(start, end), operations};
}

}  // namespace detail

// Sorts every stored entry by weight and accepts each one whose ends are still in different components.
// The count is the number of weight comparisons made by the sort plus one per entry examined.
template <typename T, typename Observer = no_observer>
spanning_tree<T> kruskal(const Graph<T>& graph) {
    return detail::timed(graph, [&graph](auto position) {
        return detail::kruskal_on<T, decltype(position), Observer>(graph);
    });
}

// Grows a tree from the smallest vertex, always taking the lightest edge to a new vertex. When the frontier
// runs dry with vertices left, the smallest of them starts a new tree, so the result is a spanning forest.
// The count is the number of entries examined: every entry of every vertex taken into the forest.
template <typename T, typename Observer = no_observer>
spanning_tree<T> prim(const Graph<T>& graph) {
    return detail::timed(graph,
                         [&graph](auto position) { return detail::prim_on<T, decltype(position), Observer>(graph); });
}

}  // namespace quorvil::graph
