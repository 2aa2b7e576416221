// Fixed-size hash tables of keys (open addressing with linear probing, separate chaining) that time
// every operation and count the slots or keys it examined.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvil/memory.hpp"

namespace quorvil::hashing {

// (stored, removed or found; (elapsed nanoseconds, slots probed or keys compared))
using operation_result = std::pair<bool, std::pair<std::size_t, std::size_t>>;

namespace detail {

struct outcome {
    bool succeeded;
    std::size_t count;
};

// Runs `body` between two steady-clock readings, so that every hash call and every change to the
// table, node allocation included, lies inside the reported time.
template <typename Body>
operation_result timed(Body body) {
    const auto start = std::chrono::steady_clock::now();
    const outcome result = body();
    const auto end = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return {result.succeeded, {static_cast<std::size_t>(elapsed), result.count}};
}

// Passes `size` through for a table's storage. A size beyond what a vector of `Slot` can hold is
// refused with the error such a vector gives, even where the table keeps its slots in narrower vectors
// that would try to take it; any other size must fit in the memory available.
template <typename Slot>
std::size_t fitting_size(std::size_t size, std::size_t bytes_each, const char* table, const char* unit) {
    if (size > std::vector<Slot>().max_size()) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    quorvil::detail::check_fits_in_memory(size, bytes_each,
                                          std::string(table) + " of " + std::to_string(size) + " " + unit);
    return size;
}

}  // namespace detail

enum class slot_state : std::uint8_t { EMPTY = 0, DELETED = 1, OCCUPIED = 2 };

// The hooks a table calls as it works, all empty, so that a table built with it compiles them away.
// A slot or bucket is named by its index; a key in a chain by its bucket and its depth from the front.
struct no_observer {
    template <typename Key, typename Value>
    static void hashed(const Key&, const Value&) {}
    static void probed(std::size_t, slot_state) {}  // a slot examined by open addressing
    template <typename Key>
    static void compared(std::size_t, std::size_t, const Key&) {}  // a chained key compared with the one sought
    static void stored(std::size_t) {}                             // at the slot, or at the front of the chain
    static void removed(std::size_t, std::size_t) {}
};

// Linear probing that calls the hash function once per probe. The hash function may run other code
// (another thread, or this very table re-entered), so each probe reads its slot only after its own
// hash call has returned; the storage never moves, so no reference outlives a hash call.
//
// The slots' states lie apart from their keys, a byte each, so that they stay in cache on a table
// too large for its keys: an insert into a free slot then only writes to the keys, and a probe of a
// search reads the key while it tests the state.
template <typename Key, typename Hash, typename Observer = no_observer>
class open_addressing_hash_table {
  public:
    open_addressing_hash_table(std::size_t size, Hash hash)
        : states(detail::fitting_size<sizing_slot>(size, sizeof(Key) + sizeof(slot_state),
                                                   "an open addressing hash table", "slots"),
                 slot_state::EMPTY),
          keys(size),
          hash(std::move(hash)),
          size(size) {}

    // Takes the first slot on the probe sequence that holds no key, without looking for a copy of
    // `key`: inserting a key twice stores it twice.
    operation_result insert(const Key& key) {
        return detail::timed([&] {
            for (std::size_t probe = 0; probe < size; ++probe) {
                const std::size_t index = slot_of(key, probe);
                Observer::probed(index, states[index]);
                if (states[index] != slot_state::OCCUPIED) {
                    keys[index] = key;
                    states[index] = slot_state::OCCUPIED;
                    Observer::stored(index);
                    return detail::outcome{true, probe + 1};
                }
            }
            return detail::outcome{false, size};
        });
    }

    // Removes the first copy of `key` on its probe sequence; the slot becomes DELETED so that the
    // walk for keys stored beyond it still passes over it.
    operation_result remove(const Key& key) {
        return detail::timed([&] {
            const walk_end end = walk(key);
            if (end.found) {
                states[end.index] = slot_state::DELETED;
                Observer::removed(end.index, 0);
            }
            return detail::outcome{end.found, end.probes};
        });
    }

    operation_result search(const Key& key) {
        return detail::timed([&] {
            const walk_end end = walk(key);
            return detail::outcome{end.found, end.probes};
        });
    }

    // For a binding that must show the objects the hash function holds to a garbage collector.
    Hash& hash_function() { return hash; }

  private:
    // The largest table is reckoned with a key and its state side by side, as it always was, so that the
    // same sizes are refused as larger than a vector can hold.
    struct sizing_slot {
        Key key;
        slot_state state;
    };

    struct walk_end {
        bool found;
        std::size_t index;
        std::size_t probes;
    };

    // ((hash mod size) + probe) mod size: the `size` probes visit every slot once, even for a hash value
    // so close to 2^64 that hash + probe would wrap. The sum stays below 2 x size, so it cannot wrap.
    std::size_t slot_of(const Key& key, std::size_t probe) const {
        const auto hash_value = hash(key);
        Observer::hashed(key, hash_value);
        const std::size_t index = static_cast<std::size_t>(hash_value % size) + probe;
        return index < size ? index : index - size;
    }

    // Stops at the first slot holding `key` or at the first EMPTY slot, after at most `size` probes.
    walk_end walk(const Key& key) const {
        for (std::size_t probe = 0; probe < size; ++probe) {
            const std::size_t index = slot_of(key, probe);
            const slot_state state = states[index];
            Observer::probed(index, state);
            if (state == slot_state::OCCUPIED && keys[index] == key) {
                return {true, index, probe + 1};
            }
            if (state == slot_state::EMPTY) {
                return {false, index, probe + 1};
            }
        }
        return {false, 0, size};
    }

    std::vector<slot_state> states;
    std::vector<Key> keys;  // a key counts only while its slot is OCCUPIED
    Hash hash;
    std::size_t size;
};

// One chain per bucket, newest key at the front; a key is stored at most once. The hash function is
// called once per operation, before any chain is touched, and the walk and the change that follow run
// no foreign code, so another operation can never change a chain under a position.
//
// A bucket holds the first key of its chain itself, so that the common chain of one key costs one
// read of memory. Buckets lie in three arrays: their first keys, their links to the rest of the chain,
// and a bit each that says whether the bucket holds a key at all. The bits stay in cache on a table
// too large for its buckets, so an insert into an empty bucket only writes to the others, and a
// search that finds its key first reads only the first keys. The rest of a chain is singly linked
// through nodes that the table keeps in a pool: a removed key's node goes to a free list and is
// reused by the next insert, so an insert allocates only when every node is in use, and then a block
// of nodes at a time. Links are positions in the pool, so they survive the pool's growth and stay
// right in a copy of the table.
template <typename Key, typename Hash, typename Observer = no_observer>
class separate_chaining_hash_table {
  public:
    separate_chaining_hash_table(std::size_t size, Hash hash)
        // A bucket takes a key and a link, as much as a node.
        : first_keys(detail::fitting_size<node>(size, sizeof(node), "a separate chaining hash table", "buckets")),
          first_links(size),
          occupied(size),
          hash(std::move(hash)),
          size(size) {}

    operation_result insert(const Key& key) {
        return on_match(key, [&](std::size_t index, const match& found) {
            if (found.present) {
                return false;
            }
            Observer::stored(index);
            if (!occupied[index]) {
                first_keys[index] = key;
                first_links[index] = no_node;
                occupied[index] = true;
                return true;
            }
            // The bucket's key moves to a node behind the new one.
            const link moved = take_node();
            nodes[moved] = {first_keys[index], first_links[index]};
            first_keys[index] = key;
            first_links[index] = moved;
            return true;
        });
    }

    operation_result remove(const Key& key) {
        return on_match(key, [&](std::size_t index, const match& found) {
            if (!found.present) {
                return false;
            }
            Observer::removed(index, found.depth);
            if (found.link_to_node != nullptr) {
                const link removed = *found.link_to_node;
                *found.link_to_node = nodes[removed].next;
                release_node(removed);
                return true;
            }
            // The bucket's own key: the second key, if any, takes its place.
            const link second = first_links[index];
            if (second == no_node) {
                occupied[index] = false;
            } else {
                first_keys[index] = nodes[second].key;
                first_links[index] = nodes[second].next;
                release_node(second);
            }
            return true;
        });
    }

    operation_result search(const Key& key) {
        return on_match(key, [](std::size_t, const match& found) { return found.present; });
    }

    // For a binding that must show the objects the hash function holds to a garbage collector.
    Hash& hash_function() { return hash; }

  private:
    // A key is stored at most once and a chain's first key lives in its bucket, so the pool never holds
    // more nodes than there are distinct keys, less one. For keys of 32 bits that leaves every position
    // a 32-bit link can name besides no_node, and such links halve the memory an operation reads.
    using link = std::conditional_t<sizeof(Key) <= sizeof(std::uint32_t), std::uint32_t, std::size_t>;
    static constexpr link no_node = std::numeric_limits<link>::max();  // the end of a chain

    struct node {
        Key key;
        link next;
    };

    // Where a walk stopped: on the key, either in the bucket itself (link_to_node is nullptr) or in
    // the node that *link_to_node leads to; or not on it.
    struct match {
        bool present;
        link* link_to_node;
        std::size_t depth;  // of the key found, 0 for the bucket's own
    };

    // Finds the first copy of `key` in its chain, counting the keys compared, and lets `act` decide
    // the flag (and change the chain) given the chain's bucket and where the key was found. Without
    // buckets there is no chain to choose: every key is absent and the hash function is not called.
    template <typename Act>
    operation_result on_match(const Key& key, Act act) {
        return detail::timed([&] {
            if (size == 0) {
                return detail::outcome{false, 0};
            }
            const auto hash_value = hash(key);
            Observer::hashed(key, hash_value);
            const std::size_t index = static_cast<std::size_t>(hash_value % size);
            if (!occupied[index]) {
                return detail::outcome{act(index, match{false, nullptr, 0}), 0};
            }
            std::size_t compared = 1;
            Observer::compared(index, 0, first_keys[index]);
            if (first_keys[index] == key) {
                return detail::outcome{act(index, match{true, nullptr, 0}), compared};
            }
            link* to_node = &first_links[index];
            while (*to_node != no_node) {
                node& current = nodes[*to_node];
                Observer::compared(index, compared, current.key);
                ++compared;
                if (current.key == key) {
                    return detail::outcome{act(index, match{true, to_node, compared - 1}), compared};
                }
                to_node = &current.next;
            }
            return detail::outcome{act(index, match{false, nullptr, 0}), compared};
        });
    }

    // A node from the free list, or a new one at the end of the pool (which leaves every other node
    // in place).
    link take_node() {
        if (free_nodes == no_node) {
            nodes.emplace_back();
            return static_cast<link>(nodes.size() - 1);
        }
        const link taken = free_nodes;
        free_nodes = nodes[taken].next;
        return taken;
    }

    void release_node(link released) {
        nodes[released].next = free_nodes;
        free_nodes = released;
    }

    // A bucket's first key and the link to the rest of its chain count only while it is occupied.
    std::vector<Key> first_keys;
    std::vector<link> first_links;
    std::vector<bool> occupied;
    std::deque<node> nodes;
    link free_nodes = no_node;
    Hash hash;
    std::size_t size;
};

}  // namespace quorvil::hashing
