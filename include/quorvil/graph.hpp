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
#include <memory>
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

template <typename T>
class Graph;

namespace detail {

// Every id the graph has met, vertex or not, is numbered by a slot in the order it first came; slots are
// never renumbered, so appended entries can name them.
using slot = std::uint32_t;
inline constexpr slot no_slot = std::numeric_limits<slot>::max();

// Where an id's slot is: open addressing with linear probing over slot numbers, comparing against the
// graph's table of ids, so that an id costs a few bytes here and not another copy of itself.
template <typename T>
class id_index {
  public:
    slot find(const T& id, const std::vector<T>& ids) const {
        if (table.empty()) {
            return no_slot;
        }
        std::size_t k = home(id);
        while (table[k] != no_slot && ids[table[k]] != id) {
            k = (k + 1) & (table.size() - 1);
        }
        return table[k];
    }

    // Asks for the table entry where a search for the id starts, ahead of the search.
    void prefetch(const T& id) const {
        if (!table.empty()) {
            __builtin_prefetch(&table[home(id)]);
        }
    }

    // Makes room for `count` ids, the first of them those of `ids`; kept at most half full.
    void reserve(std::size_t count, const std::vector<T>& ids) {
        if (2 * count <= table.size()) {
            return;
        }
        std::size_t size = 16;
        while (size < 2 * count) {
            size *= 2;
        }
        std::vector<slot> grown(size, no_slot);
        table.swap(grown);
        shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
        for (std::size_t s = 0; s < ids.size(); ++s) {
            place(static_cast<slot>(s), ids);
        }
    }

    // Records slot s of ids, which is not indexed yet and has room.
    void place(slot s, const std::vector<T>& ids) {
        std::size_t k = home(ids[s]);
        while (table[k] != no_slot) {
            k = (k + 1) & (table.size() - 1);
        }
        table[k] = s;
    }

  private:
    // Fibonacci hashing: consecutive ids, the common case, spread over the whole table.
    std::size_t home(const T& id) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> shift);
    }

    std::vector<slot> table;
    unsigned shift = 64;
};

// The entries of every slot as compressed rows: slot s owns [first[s], first[s + 1]) of neighbours and
// weights, ordered by the neighbour's id and then by weight, without repeats, as a set of pairs orders them.
template <typename T>
struct rows {
    std::vector<std::size_t> first{0};
    std::vector<slot> neighbours;
    std::vector<T> weights;

    slot count() const { return static_cast<slot>(first.size() - 1); }
    std::size_t begin(slot s) const { return s < count() ? first[s] : 0; }
    std::size_t end(slot s) const { return s < count() ? first[s + 1] : 0; }
};

// Records appended since the rows were built are numbered too, and each slot links the records that add
// to it, newest first, so that one vertex can be read without building every row.
using record = std::uint32_t;
inline constexpr record no_record = std::numeric_limits<record>::max();
// In next_of_neighbour: the record adds nothing under its neighbour (a one-sided entry or a self-loop).
inline constexpr record unlinked = no_record - 1;

// The entry (neighbour, weight) under owner and, unless unlinked, (owner, weight) under neighbour.
template <typename T>
struct appended {
    slot owner;
    slot neighbour;
    T weight;
    record next_of_owner;
    record next_of_neighbour;
};

template <typename T, typename Position>
class dense_graph;

template <typename T, typename Position>
struct weighted_edge;

template <typename T, typename Position>
Graph<T> forest_of(const dense_graph<T, Position>& dense, const std::vector<weighted_edge<T, Position>>& edges);

// Room for one more element, growing by doubling, so that the push that follows cannot throw.
template <typename Vector>
void make_room(Vector& vector) {
    if (vector.size() == vector.capacity()) {
        vector.reserve(std::max<std::size_t>(8, 2 * vector.capacity()));
    }
}

}  // namespace detail

// Vertex ids and weights share the type T. Each undirected edge is an entry (neighbour, weight) of both of
// its ends, a self-loop one entry of its vertex; reads see every vertex's entries as an ordered set.
//
// Writes append: an id finds its slot through a hash index, and an entry goes to the end of a log. Reads of
// the whole graph first merge the log into compressed rows, sorting and deduplicating only the rows it added
// to; a read of one vertex merges that vertex's rows and records alone. That merging is hidden state, kept
// in mutable members: the module never releases the interpreter lock, and nothing calls back into Python
// while it runs, so no caller can see it half done.
template <typename T>
class Graph {
    static_assert(std::is_unsigned_v<T>, "ids are hashed and compared as unsigned numbers");

  public:
    using entries = std::set<std::pair<T, T>>;
    using adjacency = std::map<T, entries>;
    // One key of an adjacency map and its entries, in any order and with repeats.
    using adjacency_item = std::pair<T, std::vector<std::pair<T, T>>>;

    // Keys of an adjacency map with their entries laid end to end, in any order and with repeats: the entries
    // of keys[k] are entries[first[k]] up to entries[first[k + 1]].
    struct adjacency_rows {
        std::vector<T> keys;
        std::vector<std::size_t> first{0};
        std::vector<std::pair<T, T>> entries;

        void add_key(const T& key) {
            keys.push_back(key);
            first.push_back(entries.size());
        }
        // Closes the entries of the key added last.
        void close_key() { first.back() = entries.size(); }
    };

    Graph() = default;

    // Taken over as given: the map may be one-sided and may name neighbours that are not keys.
    explicit Graph(const adjacency& adjacency_list) { take(rows_of(adjacency_list)); }

    // The graph of the adjacency map that these items would make: a key given again adds nothing, as the
    // map keeps the first value given for a key.
    explicit Graph(const std::vector<adjacency_item>& items) { take(rows_of(items)); }
    explicit Graph(const adjacency_rows& rows) { take(rows); }

    void add_vertex(const T& vertex) { make_key(slot_for(vertex)); }

    void add_edge(const T& u, const T& v, const T& weight) {
        const detail::slot first = slot_for(u);
        make_key(first);
        const detail::slot second = slot_for(v);
        make_key(second);
        append(first, second, weight, true);
    }

    std::set<T> get_vertices() const {
        std::set<T> vertices;
        for (detail::slot s : ordered_keys()) {
            vertices.insert(vertices.end(), ids[s]);
        }
        return vertices;
    }

    entries get_edges(const T& vertex) const {
        entries found;
        for (const auto& entry : entries_of(key_slot(vertex))) {
            found.insert(found.end(), entry);
        }
        return found;
    }

    // (vertex, neighbour, weight) by vertex, then neighbour, then weight: every edge once from each end.
    std::vector<std::tuple<T, T, T>> get_edges() const {
        const detail::rows<T>& stored = built_rows();
        std::vector<std::tuple<T, T, T>> edges;
        edges.reserve(stored.neighbours.size());
        for (detail::slot s : ordered_keys()) {
            for (std::size_t k = stored.begin(s); k < stored.end(s); ++k) {
                edges.emplace_back(ids[s], ids[stored.neighbours[k]], stored.weights[k]);
            }
        }
        return edges;
    }

    std::set<T> get_adjacent_vertices(const T& vertex) const {
        std::set<T> adjacent;
        for (const auto& entry : entries_of(key_slot(vertex))) {
            adjacent.insert(adjacent.end(), entry.first);
        }
        return adjacent;
    }

    // The lightest of the parallel edges, which is the first entry for v in the ordered set.
    T get_edge_weight(const T& u, const T& v) const {
        const detail::slot owner = key_slot(u);
        const detail::slot wanted = index.find(v, ids);
        bool found = false;
        T lightest{};
        for_each_entry(owner, [&](detail::slot neighbour, const T& weight) {
            if (neighbour == wanted && (!found || weight < lightest)) {
                found = true;
                lightest = weight;
            }
        });
        if (!found) {
            throw std::runtime_error("Edge not found");
        }
        return lightest;
    }

    // Does the merging that the next whole-graph read would do, so that a caller can keep it out of a clock.
    void settle() const {
        built_rows();
        ordered_keys();
    }

    // Whether a whole-graph read would find nothing left to merge.
    bool settled() const { return log.empty() && ordered_slots == ids.size(); }

    // One line per vertex: "v: (neighbour, weight) (neighbour, weight) \n".
    std::string to_string() const {
        const detail::rows<T>& stored = built_rows();
        std::string text;
        for (detail::slot s : ordered_keys()) {
            text += std::to_string(ids[s]);
            text += ": ";
            for (std::size_t k = stored.begin(s); k < stored.end(s); ++k) {
                text += '(';
                text += std::to_string(ids[stored.neighbours[k]]);
                text += ", ";
                text += std::to_string(stored.weights[k]);
                text += ") ";
            }
            text += '\n';
        }
        return text;
    }

  private:
    template <typename U, typename Position>
    friend class detail::dense_graph;
    template <typename U, typename Position>
    friend Graph<U> detail::forest_of(const detail::dense_graph<U, Position>& dense,
                                      const std::vector<detail::weighted_edge<U, Position>>& edges);

    template <typename Items>
    static adjacency_rows rows_of(const Items& items) {
        adjacency_rows rows;
        for (const auto& [vertex, stored] : items) {
            rows.add_key(vertex);
            rows.entries.insert(rows.entries.end(), stored.begin(), stored.end());
            rows.close_key();
        }
        return rows;
    }

    // Builds the rows of a new graph straight from the given ones, as appending every entry and merging the
    // log would build them: ids take their slots in the order they come, and each key's row is ordered and
    // rid of repeats.
    void take(const adjacency_rows& given) {
        constexpr std::size_t lookahead = 4;
        const std::size_t key_count = given.keys.size();
        std::vector<detail::slot> owners(key_count, detail::no_slot);  // no_slot for a key given again
        std::vector<detail::slot> neighbours(given.entries.size());
        for (std::size_t k = 0; k < key_count; ++k) {
            const detail::slot owner = slot_for(given.keys[k]);
            if (is_key[owner]) {
                continue;
            }
            make_key(owner);
            owners[k] = owner;
            const std::size_t end = given.first[k + 1];
            for (std::size_t e = given.first[k]; e < end; ++e) {
                // The searches land anywhere in the index, so each one is asked for a few entries early.
                if (e + lookahead < end) {
                    index.prefetch(given.entries[e + lookahead].first);
                }
                neighbours[e] = slot_for(given.entries[e].first);
            }
        }

        // Each key's row is ordered in place where its slot's row begins, the keys read in the order given; repeats
        // that a row drops leave a gap behind it, closed afterwards in slot order.
        detail::rows<T> built;
        built.first.assign(ids.size() + 1, 0);
        for (std::size_t k = 0; k < key_count; ++k) {
            if (owners[k] != detail::no_slot) {
                built.first[owners[k] + 1] = given.first[k + 1] - given.first[k];
            }
        }
        std::partial_sum(built.first.begin(), built.first.end(), built.first.begin());
        // Sized by the keys that own rows: the entries of a key given again have no place.
        built.neighbours.resize(built.first.back());
        built.weights.resize(built.first.back());
        std::vector<std::size_t> ends;  // by slot, once a row has dropped a repeat: where each row ends
        std::vector<std::tuple<T, T, detail::slot>> row;
        for (std::size_t k = 0; k < key_count; ++k) {
            // Rows are written in slot order, which is not key order: where a row begins, and the row itself,
            // are asked for a few keys early.
            if (k + 2 * lookahead < key_count && owners[k + 2 * lookahead] != detail::no_slot) {
                __builtin_prefetch(&built.first[owners[k + 2 * lookahead]]);
            }
            if (k + lookahead < key_count && owners[k + lookahead] != detail::no_slot) {
                const std::size_t ahead = built.first[owners[k + lookahead]];
                __builtin_prefetch(built.neighbours.data() + ahead, 1);
                __builtin_prefetch(built.weights.data() + ahead, 1);
            }
            const detail::slot owner = owners[k];
            if (owner == detail::no_slot) {
                continue;
            }
            row.clear();
            for (std::size_t e = given.first[k]; e < given.first[k + 1]; ++e) {
                row.emplace_back(given.entries[e].first, given.entries[e].second, neighbours[e]);
            }
            const std::size_t end = put_ordered(row, built, built.first[owner]);
            if (end != built.first[owner + 1]) {
                if (ends.empty()) {
                    ends.assign(built.first.begin() + 1, built.first.end());
                }
                ends[owner] = end;
            }
        }
        if (!ends.empty()) {
            std::size_t kept = 0;
            for (detail::slot s = 0; s < ids.size(); ++s) {
                const std::size_t begin = built.first[s];
                built.first[s] = kept;
                std::copy(built.neighbours.begin() + begin, built.neighbours.begin() + ends[s],
                          built.neighbours.begin() + kept);
                std::copy(built.weights.begin() + begin, built.weights.begin() + ends[s], built.weights.begin() + kept);
                kept += ends[s] - begin;
            }
            built.first.back() = kept;
            built.neighbours.resize(kept);
            built.weights.resize(kept);
        }
        stored_rows = std::move(built);
    }

    // The slot of an id, given one if it has none; each vector has room before any of them grows, so that
    // running out of memory leaves them all as they were.
    detail::slot slot_for(const T& id) {
        const detail::slot found = index.find(id, ids);
        if (found != detail::no_slot) {
            return found;
        }
        if (ids.size() == detail::no_slot) {
            throw std::length_error("Graph: more ids than 32-bit slots can number");
        }
        index.reserve(ids.size() + 1, ids);
        detail::make_room(ids);
        detail::make_room(is_key);
        detail::make_room(heads);
        const auto added = static_cast<detail::slot>(ids.size());
        ids.push_back(id);
        is_key.push_back(false);
        heads.push_back(detail::no_record);
        index.place(added, ids);
        return added;
    }

    void make_key(detail::slot s) {
        if (is_key[s]) {
            return;
        }
        is_key[s] = true;
        // An id that was only a neighbour so far joins the order among the slots already placed.
        if (s < ordered_slots) {
            order.clear();
            ordered_slots = 0;
        }
    }

    detail::slot key_slot(const T& vertex) const {
        const detail::slot found = index.find(vertex, ids);
        if (found == detail::no_slot || !is_key[found]) {
            throw std::out_of_range("map::at");
        }
        return found;
    }

    void append(detail::slot owner, detail::slot neighbour, const T& weight, bool both_ends) {
        if (log.size() == detail::unlinked) {
            build_rows();  // record numbers stay below the markers
        }
        const bool to_neighbour = both_ends && neighbour != owner;
        const auto added = static_cast<detail::record>(log.size());
        log.push_back({owner, neighbour, weight, heads[owner], to_neighbour ? heads[neighbour] : detail::unlinked});
        heads[owner] = added;
        if (to_neighbour) {
            heads[neighbour] = added;
        }
    }

    // Calls visit(neighbour slot, weight) for each entry of slot s, in no particular order and with repeats.
    template <typename Visit>
    void for_each_entry(detail::slot s, Visit visit) const {
        for (std::size_t k = stored_rows.begin(s); k < stored_rows.end(s); ++k) {
            visit(stored_rows.neighbours[k], stored_rows.weights[k]);
        }
        for (detail::record r = heads[s]; r != detail::no_record;) {
            const detail::appended<T>& entry = log[r];
            const bool owned = entry.owner == s;
            visit(owned ? entry.neighbour : entry.owner, entry.weight);
            r = owned ? entry.next_of_owner : entry.next_of_neighbour;
        }
    }

    // The entries of slot s as (neighbour id, weight), in set order but with repeats, which the sets that
    // the reads return drop; in order, each goes in at the end of its set.
    std::vector<std::pair<T, T>> entries_of(detail::slot s) const {
        std::vector<std::pair<T, T>> found;
        for_each_entry(s, [&](detail::slot neighbour, const T& weight) { found.emplace_back(ids[neighbour], weight); });
        if (heads[s] != detail::no_record) {
            std::sort(found.begin(), found.end());
        }
        return found;
    }

    const detail::rows<T>& built_rows() const {
        if (!log.empty()) {
            build_rows();
        }
        return stored_rows;
    }

    // Merges the log into new rows. Everything is built aside and swapped in at the end, so that running
    // out of memory leaves the graph as it was.
    void build_rows() const {
        const auto count = static_cast<detail::slot>(ids.size());
        std::vector<std::size_t> first(std::size_t{count} + 1, 0);
        for (detail::slot s = 0; s < count; ++s) {
            first[s + 1] = stored_rows.end(s) - stored_rows.begin(s);
        }
        for (const auto& entry : log) {
            ++first[entry.owner + 1];
            if (entry.next_of_neighbour != detail::unlinked) {
                ++first[entry.neighbour + 1];
            }
        }
        std::partial_sum(first.begin(), first.end(), first.begin());

        detail::rows<T> merged;
        merged.neighbours.resize(first.back());
        merged.weights.resize(first.back());
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        const auto put = [&merged, &next](detail::slot owner, detail::slot neighbour, const T& weight) {
            merged.neighbours[next[owner]] = neighbour;
            merged.weights[next[owner]++] = weight;
        };
        for (detail::slot s = 0; s < stored_rows.count(); ++s) {
            for (std::size_t k = stored_rows.begin(s); k < stored_rows.end(s); ++k) {
                put(s, stored_rows.neighbours[k], stored_rows.weights[k]);
            }
        }
        for (const auto& entry : log) {
            put(entry.owner, entry.neighbour, entry.weight);
            if (entry.next_of_neighbour != detail::unlinked) {
                put(entry.neighbour, entry.owner, entry.weight);
            }
        }
        merged.first = std::move(first);
        order_rows(merged);

        stored_rows = std::move(merged);
        log = std::vector<detail::appended<T>>();  // gives its memory back, which assigning {} would not
        std::fill(heads.begin(), heads.end(), detail::no_record);
    }

    // Sorts and deduplicates the rows that the log added to, and closes the gaps that repeats leave.
    void order_rows(detail::rows<T>& merged) const {
        std::vector<std::tuple<T, T, detail::slot>> row;  // (neighbour id, weight, neighbour slot)
        std::size_t kept = 0;
        for (detail::slot s = 0; s < merged.count(); ++s) {
            const std::size_t begin = merged.first[s];
            const std::size_t end = merged.first[s + 1];
            merged.first[s] = kept;
            if (heads[s] == detail::no_record) {
                std::copy(merged.neighbours.begin() + begin, merged.neighbours.begin() + end,
                          merged.neighbours.begin() + kept);
                std::copy(merged.weights.begin() + begin, merged.weights.begin() + end, merged.weights.begin() + kept);
                kept += end - begin;
                continue;
            }
            row.clear();
            for (std::size_t k = begin; k < end; ++k) {
                row.emplace_back(ids[merged.neighbours[k]], merged.weights[k], merged.neighbours[k]);
            }
            kept = put_ordered(row, merged, kept);
        }
        merged.first.back() = kept;
        merged.neighbours.resize(kept);
        merged.weights.resize(kept);
    }

    // Writes the (neighbour id, weight, neighbour slot) of a row into rows from position `at`, ordered and without
    // repeats; returns the position after them.
    static std::size_t put_ordered(std::vector<std::tuple<T, T, detail::slot>>& row, detail::rows<T>& rows,
                                   std::size_t at) {
        // Equal ids mean equal slots, so the id and the weight order the row as the whole tuple would.
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
        });
        for (std::size_t k = 0; k < row.size(); ++k) {
            // Equal ids mean equal slots, so the third member never decides a repeat.
            if (k > 0 && std::get<0>(row[k]) == std::get<0>(row[k - 1]) &&
                std::get<1>(row[k]) == std::get<1>(row[k - 1])) {
                continue;
            }
            rows.neighbours[at] = std::get<2>(row[k]);
            rows.weights[at++] = std::get<1>(row[k]);
        }
        return at;
    }

    // The slots of the keys in id order; slots given since the last call are sorted and merged in.
    const std::vector<detail::slot>& ordered_keys() const {
        if (ordered_slots == ids.size()) {
            return order;
        }
        const auto by_id = [this](detail::slot a, detail::slot b) { return ids[a] < ids[b]; };
        order.reserve(order.size() + (ids.size() - ordered_slots));
        const std::size_t placed = order.size();
        for (std::size_t s = ordered_slots; s < ids.size(); ++s) {
            if (is_key[s]) {
                order.push_back(static_cast<detail::slot>(s));
            }
        }
        std::sort(order.begin() + placed, order.end(), by_id);
        std::inplace_merge(order.begin(), order.begin() + placed, order.end(), by_id);
        ordered_slots = ids.size();
        return order;
    }

    std::vector<T> ids;                         // by slot
    std::vector<bool> is_key;                   // by slot: whether the id is a vertex, not only a neighbour
    detail::id_index<T> index;                  // id to slot
    mutable std::vector<detail::record> heads;  // by slot: its newest appended record, if any
    mutable std::vector<detail::appended<T>> log;
    mutable detail::rows<T> stored_rows;
    mutable std::vector<detail::slot> order;  // the keys' slots in id order, for the first ordered_slots slots
    mutable std::size_t ordered_slots = 0;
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
// their state in arrays, and its entries read in the order of get_edges().
template <typename T, typename Position>
class dense_graph {
  public:
    // The position of a neighbour that is not a vertex.
    static constexpr Position absent = std::numeric_limits<Position>::max();

    // Reads the graph's rows in place, so the graph must outlive the view.
    explicit dense_graph(const Graph<T>& graph)
        : graph(graph), stored(graph.built_rows()), keys(graph.ordered_keys()), positions(graph.ids.size(), absent) {
        number_vertices();
    }

    // A temporary graph is moved in and kept for as long as the view reads it.
    explicit dense_graph(Graph<T>&& temporary)
        : kept(std::make_unique<const Graph<T>>(std::move(temporary))),
          graph(*kept),
          stored(graph.built_rows()),
          keys(graph.ordered_keys()),
          positions(graph.ids.size(), absent) {
        number_vertices();
    }

    Position size() const { return static_cast<Position>(keys.size()); }
    const T& id(Position vertex) const { return graph.ids[keys[vertex]]; }
    std::size_t entry_count() const { return stored.neighbours.size(); }

    Position find(const T& id) const {
        const slot found = graph.index.find(id, graph.ids);
        return found == no_slot ? absent : positions[found];
    }

    // Calls visit(neighbour, weight) for each entry of the vertex, in set order.
    template <typename Visit>
    void read_entries_of(Position vertex, Visit visit) const {
        if (numbered_alike) {
            for (std::size_t k = stored.first[vertex]; k < stored.first[vertex + 1]; ++k) {
                visit(static_cast<Position>(stored.neighbours[k]), stored.weights[k]);
            }
            return;
        }
        for (std::size_t k = stored.begin(keys[vertex]); k < stored.end(keys[vertex]); ++k) {
            visit(positions[stored.neighbours[k]], stored.weights[k]);
        }
    }

    // Calls visit(entry number, vertex, neighbour, weight) for every entry, in the order of get_edges().
    template <typename Visit>
    void read_entries(Visit visit) const {
        std::size_t entry = 0;
        for (Position vertex = 0; vertex < size(); ++vertex) {
            read_entries_of(vertex,
                            [&](Position neighbour, const T& weight) { visit(entry++, vertex, neighbour, weight); });
        }
    }

  private:
    void number_vertices() {
        numbered_alike = keys.size() == graph.ids.size() && stored.count() == graph.ids.size();
        for (std::size_t position = 0; position < keys.size(); ++position) {
            positions[keys[position]] = static_cast<Position>(position);
            numbered_alike = numbered_alike && keys[position] == position;
        }
    }

    std::unique_ptr<const Graph<T>> kept;
    const Graph<T>& graph;
    const rows<T>& stored;
    const std::vector<slot>& keys;
    std::vector<Position> positions;  // by slot; absent for an id that is only a neighbour
    // Whether every slot is a vertex, with a row, and its position: the common graph whose vertices came in id
    // order. Its rows are then read by position, without looking positions up.
    bool numbered_alike = false;
};

template <typename T, typename Position>
struct weighted_edge {
    T weight;
    Position u;
    Position v;
};

// The graph that stores exactly the given edges, as add_edge would store them one by one, built straight
// into rows. The edges form a forest (no self-loop, no pair joined twice), so each end's entries are
// distinct; its vertices take their slots in id order, so that ordering an end's entries by position orders
// them as a set would.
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

    Graph<T> forest;
    // Room for every vertex with an edge up front, so that numbering them grows nothing on the way.
    std::size_t ends = 0;
    for (Position vertex = 0; vertex < dense.size(); ++vertex) {
        ends += first[vertex] != first[vertex + 1] ? 1 : 0;
    }
    forest.index.reserve(ends, forest.ids);
    forest.ids.reserve(ends);
    forest.is_key.reserve(ends);
    forest.heads.reserve(ends);
    std::vector<slot> slots(dense.size(), no_slot);
    for (Position vertex = 0; vertex < dense.size(); ++vertex) {
        if (first[vertex] != first[vertex + 1]) {
            slots[vertex] = forest.slot_for(dense.id(vertex));
            forest.make_key(slots[vertex]);
        }
    }
    rows<T>& stored = forest.stored_rows;
    stored.first.reserve(forest.ids.size() + 1);
    stored.neighbours.reserve(entries.size());
    stored.weights.reserve(entries.size());
    for (Position vertex = 0; vertex < dense.size(); ++vertex) {
        const auto begin = entries.begin() + first[vertex];
        const auto end = entries.begin() + first[vertex + 1];
        if (begin == end) {
            continue;
        }
        std::sort(begin, end);
        for (auto entry = begin; entry != end; ++entry) {
            stored.neighbours.push_back(slots[entry->first]);
            stored.weights.push_back(entry->second);
        }
        stored.first.push_back(stored.neighbours.size());
    }
    return forest;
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

// ---- Kruskal's sort: libstdc++'s std::sort, partitioned in blocks ----
//
// The contract: sort_by_weight leaves records ordered exactly as std::sort of libstdc++ (GCC 12) leaves them
// under a comparator of weights that counts its calls, equal weights included, and returns that count. Kruskal's
// step count and its choice among equal weights are pinned to that sort. Its introsort is followed step for step
// (median of three moved to the front, unguarded Hoare partition, depth limit 2 floor(log2 n) with heapsort
// beyond it, final insertion sort above 16); only the partition is computed otherwise: in blocks, without a
// branch on any comparison, its count recovered from where the written scans stop.

// The size up to which libstdc++'s introsort leaves a range to its final insertion sort.
inline constexpr std::ptrdiff_t insertion_sort_threshold = 16;
// Records examined per block of the partition: the offsets within a block fit in a byte.
inline constexpr std::ptrdiff_t partition_block = 128;

// Where one of the written scans of the partition stops within the block it reads: at a weight not below the
// pivot for the left scan, which reads upwards from the block's first record, and at a weight not above it for the
// right scan, which reads downwards from the block's end. Offsets from there, in the order the scan meets them.
template <typename Record, bool right_scan>
struct scan_stops {
    unsigned char offsets[partition_block];
    Record* base;  // the block's first record, or for the right scan its end
    int count = 0;
    int taken = 0;  // the stops already swapped

    explicit scan_stops(Record* base) : base(base) {}

    int untaken() const { return count - taken; }
    Record* at(int k) const { return right_scan ? base - 1 - offsets[k] : base + offsets[k]; }

    // Reads the `length` records from `block` upwards, or before it downwards. Every offset is stored and the
    // count moves past a stop only, so that no comparison is a branch.
    template <typename Weight>
    void read(Record* block, std::ptrdiff_t length, const Weight& pivot) {
        base = block;
        count = taken = 0;
        // Most of the sort's time is spent here: unrolled, the loop's own steps cost less.
#pragma GCC unroll 8
        for (std::ptrdiff_t k = 0; k < length; ++k) {
            offsets[count] = static_cast<unsigned char>(k);
            count += (right_scan ? pivot < block[-1 - k].weight : block[k].weight < pivot) ? 0 : 1;
        }
    }
};

// libstdc++'s __move_median_to_first(first, first + 1, mid, last - 1): all three comparisons are made, without a
// branch, and only those the written choice would make are counted.
template <typename Record>
void move_median_to_first(Record* first, Record* last, unsigned long& count) {
    Record* const a = first + 1;
    Record* const b = first + (last - first) / 2;
    Record* const c = last - 1;
    const bool a_below_b = a->weight < b->weight;
    const bool b_below_c = b->weight < c->weight;
    const bool a_below_c = a->weight < c->weight;
    Record* const median = a_below_b ? (b_below_c ? b : a_below_c ? c : a) : (a_below_c ? a : b_below_c ? c : b);
    count += a_below_b ? (b_below_c ? 2 : 3) : (a_below_c ? 2 : 3);
    std::swap(*first, *median);
}

// libstdc++'s __unguarded_partition(first + 1, last, first) of a range whose median of three is at first.
//
// Its scans stop, from the left, at the weights not below the pivot, and from the right at those not above it,
// and the k-th stop of one is swapped with the k-th stop of the other for as long as the left one lies before the
// right one. Those stops are read off blocks, left blocks upwards from first + 1 and right blocks downwards from
// last, and each block's stops are swapped with the other side's in order: a left block lies wholly before a right
// block. Once every record is read, what remains is the block with stops not yet swapped: there the scans meet,
// and the other scan's stops are read off the same records to find the last pair swapped and where each scan
// then stops.
//
// The count: the left scan compares every record from first + 1 up to where it last stops, the cut, and the right
// scan every record from last - 1 down to where it last stops, so the scans made (cut - first) + (last - stop)
// comparisons in all, whatever the blocks.
template <typename Record>
Record* partition_in_blocks(Record* first, Record* last, unsigned long& count) {
    const auto pivot = first->weight;
    Record* left = first + 1;  // the records not yet read: [left, right)
    Record* right = last;
    scan_stops<Record, false> lows(left);
    scan_stops<Record, true> highs(right);
    Record* left_swapped = first;  // the last stops swapped, or the ends that the scans begin beside
    Record* right_swapped = last;
    for (;;) {
        const std::ptrdiff_t unread = right - left;
        if (unread == 0 && (lows.untaken() == 0 || highs.untaken() == 0)) {
            break;
        }
        // Both blocks read anew share what is left when it is short, so that nothing is left unread.
        if (lows.untaken() == 0) {
            const std::ptrdiff_t length =
                highs.untaken() == 0 && unread < 2 * partition_block ? unread / 2 : std::min(partition_block, unread);
            lows.read(left, length, pivot);
            left += length;
        }
        if (highs.untaken() == 0) {
            const std::ptrdiff_t length = std::min(partition_block, right - left);
            highs.read(right, length, pivot);
            right -= length;
        }
        const int pairs = std::min(lows.untaken(), highs.untaken());
        for (int k = 0; k < pairs; ++k) {
            std::swap(*lows.at(lows.taken + k), *highs.at(highs.taken + k));
        }
        lows.taken += pairs;
        highs.taken += pairs;
        if (pairs > 0) {
            left_swapped = lows.at(lows.taken - 1);
            right_swapped = highs.at(highs.taken - 1);
        }
    }

    // Where the scans meet: the records of the block with stops left, past the last one swapped. Before it, every
    // record since the last left stop swapped is below the pivot, so the right scan stops at the record just
    // before it at the latest; after it every record up to the last right stop swapped is above the pivot, and the
    // left scan stops just after it at the latest.
    Record* const begin = lows.untaken() == 0 ? left : std::max(left_swapped + 1, lows.base);
    Record* const end = highs.untaken() == 0 ? right : std::min(right_swapped, highs.base);
    if (lows.untaken() == 0) {
        lows.read(begin, end - begin, pivot);
    } else if (highs.untaken() == 0) {
        highs.read(end, end - begin, pivot);
    }
    // Left stops rise and right stops fall, so the pairs in order lie before one another up to some pair, and
    // from there on no more.
    int pairs = 0;
    for (int k = 0; k < std::min(lows.untaken(), highs.untaken()); ++k) {
        pairs += lows.at(lows.taken + k) < highs.at(highs.taken + k) ? 1 : 0;
    }
    for (int k = 0; k < pairs; ++k) {
        std::swap(*lows.at(lows.taken + k), *highs.at(highs.taken + k));
    }
    lows.taken += pairs;
    highs.taken += pairs;
    Record* const cut =
        std::min(lows.untaken() > 0 ? lows.at(lows.taken) : end, pairs > 0 ? highs.at(highs.taken - 1) : end);
    Record* const right_stop = std::max(highs.untaken() > 0 ? highs.at(highs.taken) : begin - 1,
                                        pairs > 0 ? lows.at(lows.taken - 1) : begin - 1);
    count += static_cast<unsigned long>((cut - first) + (last - right_stop));
    return cut;
}

// libstdc++'s __unguarded_linear_insert: the record at `at` moves down past every heavier one before it, one
// comparison each, and one more with the record where it stops. Returns how many it moved past.
template <typename Record>
unsigned long insert_downwards(Record* at) {
    const Record moving = *at;
    Record* const from = at;
    for (; moving.weight < at[-1].weight; --at) {
        *at = at[-1];
    }
    *at = moving;
    return static_cast<unsigned long>(from - at);
}

// libstdc++'s __insertion_sort: a record lighter than the first goes straight to the front after one comparison.
template <typename Record>
void insertion_sort(Record* first, Record* last, unsigned long& count) {
    for (Record* at = first + 1; at < last; ++at) {
        ++count;
        if (at->weight < first->weight) {
            std::rotate(first, at, at + 1);
        } else {
            count += insert_downwards(at) + 1;
        }
    }
}

// The introsort loop, which leaves ranges of at most 16 records to the final insertion sort. Every record of such a
// range is at least as heavy as every record before it and at most as heavy as every one after it, so that pass
// moves a record only within its range: each range is sorted here, while its records are at hand, and the moves
// counted; the pass's last comparison for each record is left to the caller. The first range, whose records the pass
// treats apart, is left to the caller whole.
template <typename Record>
void introsort_loop(Record* first, Record* last, int depth_limit, const Record* origin, unsigned long& count) {
    while (last - first > insertion_sort_threshold) {
        if (depth_limit == 0) {
            // libstdc++'s heapsort beyond the depth limit is its own partial_sort of the whole range.
            std::partial_sort(first, last, last, [&count](const Record& a, const Record& b) {
                ++count;
                return a.weight < b.weight;
            });
            return;
        }
        --depth_limit;
        move_median_to_first(first, last, count);
        Record* const cut = partition_in_blocks(first, last, count);
        introsort_loop(cut, last, depth_limit, origin, count);
        last = cut;
    }
    if (first != origin) {
        for (Record* at = first + 1; at < last; ++at) {
            count += insert_downwards(at);
        }
    }
}

// Sorts the records by weight as described above and returns the number of comparisons that std::sort makes.
template <typename Record>
unsigned long sort_by_weight(std::vector<Record>& records) {
    unsigned long count = 0;
    if (records.empty()) {
        return count;
    }
    Record* const first = records.data();
    Record* const last = first + records.size();
    const auto size = static_cast<unsigned long long>(records.size());
    introsort_loop(first, last, 2 * (63 - __builtin_clzll(size)), first, count);
    // The final insertion sort: the first 16 records in full; every later one is in place and stops at the first
    // comparison.
    if (last - first > insertion_sort_threshold) {
        insertion_sort(first, first + insertion_sort_threshold, count);
        count += static_cast<unsigned long>(last - first - insertion_sort_threshold);
    } else {
        insertion_sort(first, last, count);
    }
    return count;
}

template <typename T, typename Position, typename Observer = no_observer>
std::pair<Graph<T>, unsigned long> kruskal_on(const Graph<T>& graph) {
    // Unobserved, the sort is the block-partitioned one and the pass may stop early; an observer sees every
    // comparison as std::sort makes it and every entry examined.
    constexpr bool observed = !std::is_same_v<Observer, no_observer>;
    const dense_graph<T, Position> dense(graph);
    // Records in the order of get_edges(), so that the sort below makes the same comparisons on the same
    // weights as it would on that list, and leaves equal weights in the same order.
    std::vector<weighted_edge<T, Position>> entries(dense.entry_count());
    dense.read_entries(
        [&entries](std::size_t entry, Position u, Position v, const T& weight) { entries[entry] = {weight, u, v}; });

    unsigned long operations = 0;
    if constexpr (observed) {
        std::sort(entries.begin(), entries.end(), [&operations](const auto& first, const auto& second) {
            ++operations;
            Observer::compared();
            return first.weight < second.weight;
        });
    } else {
        operations = sort_by_weight(entries);
    }

    disjoint_sets<Position> components(dense.size());
    std::vector<weighted_edge<T, Position>> accepted;
    accepted.reserve(dense.size() > 0 ? dense.size() - 1 : 0);
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        ++operations;
        // A neighbour that is not a vertex belongs to no component and is never joined to the tree.
        if (entry->v == dense.absent) {
            Observer::passed_over(dense.id(entry->u), entry->weight);
            continue;
        }
        Observer::examined(dense.id(entry->u), dense.id(entry->v), entry->weight);
        const Position a = components.find(entry->u);
        Observer::found(dense.id(entry->u), dense.id(a));
        const Position b = components.find(entry->v);
        Observer::found(dense.id(entry->v), dense.id(b));
        if (a != b) {
            accepted.push_back(*entry);
            components.join(a, b);
            Observer::joined(dense.id(a), dense.id(b));
            // Once the tree spans every vertex, each entry left would be examined and rejected: counting them
            // is enough.
            if (!observed && accepted.size() + 1 == dense.size()) {
                operations += static_cast<unsigned long>(entries.end() - entry - 1);
                break;
            }
        } else {
            Observer::rejected(dense.id(entry->u), dense.id(entry->v), entry->weight);
        }
    }
    return {forest_of(dense, accepted), operations};
}

template <typename T, typename Position, typename Observer = no_observer>
std::pair<Graph<T>, unsigned long> prim_on(const Graph<T>& graph) {
    const dense_graph<T, Position> dense(graph);
    const Position vertices = dense.size();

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
            dense.read_entries_of(u, [&, u = u](Position v, const T& weight) {
                ++operations;
                if (v == dense.absent) {
                    Observer::passed_over(dense.id(u), weight);
                    return;
                }
                Observer::examined(dense.id(u), dense.id(v), weight);
                if (visited[v]) {
                    return;
                }
                if (offer_end[v] == dense.absent || weight < offer_weight[v]) {
                    offer_weight[v] = weight;
                    offer_end[v] = u;
                    frontier.emplace(weight, v);
                    Observer::improved(dense.id(v), weight, dense.id(u));
                }
            });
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

// Times run() on the graph. Merging what writes appended is the container's work, not the algorithm's, so it is
// done before the clock starts: the first call after add_edge reports the algorithm's time like any other.
// Positions fit in a slot number, as every vertex has a slot and one number is left for absent.
template <typename T, typename Clock, typename Run>
spanning_tree<T> timed(const Graph<T>& graph, Run run) {
    graph.settle();
    const auto start = Clock::now();
    auto [tree, operations] = run();
    const auto end = Clock::now();
    return {std::move(tree), nanoseconds_between(start, end), operations};
}

}  // namespace detail

// Sorts every stored entry by weight and accepts each one whose ends are still in different components.
// The count is the number of weight comparisons made by the sort plus one per entry examined.
template <typename T, typename Observer = no_observer, typename Clock = std::chrono::system_clock>
spanning_tree<T> kruskal(const Graph<T>& graph) {
    return detail::timed<T, Clock>(graph, [&graph] { return detail::kruskal_on<T, detail::slot, Observer>(graph); });
}

// Grows a tree from the smallest vertex, always taking the lightest edge to a new vertex. When the frontier
// runs dry with vertices left, the smallest of them starts a new tree, so the result is a spanning forest.
// The count is the number of entries examined: every entry of every vertex taken into the forest.
template <typename T, typename Observer = no_observer, typename Clock = std::chrono::system_clock>
spanning_tree<T> prim(const Graph<T>& graph) {
    return detail::timed<T, Clock>(graph, [&graph] { return detail::prim_on<T, detail::slot, Observer>(graph); });
}

}  // namespace quorvil::graph
