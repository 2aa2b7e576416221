// The 0/1 knapsack problem solved exactly (dynamic programming) and greedily (value per weight), both timed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "quorvil/elapsed.hpp"
#include "quorvil/memory.hpp"

namespace quorvil {

// (elapsed seconds, total value, chosen item indices)
using knapsack_result = std::tuple<std::chrono::duration<double>, long, std::vector<long>>;

namespace detail {

// Both solvers would read past the lists or index backwards through a row on such inputs.
inline void check_knapsack_items(const std::vector<long>& values, const std::vector<long>& weights) {
    if (values.size() < weights.size()) {
        throw std::invalid_argument("knapsack: " + std::to_string(weights.size()) + " weights but only " +
                                    std::to_string(values.size()) + " values; every item needs a value");
    }
    for (std::size_t item = 0; item < weights.size(); ++item) {
        if (weights[item] < 0) {
            throw std::invalid_argument("knapsack: item " + std::to_string(item) + " has negative weight " +
                                        std::to_string(weights[item]));
        }
    }
}

inline long checked_total(__int128 total) {
    if (total > std::numeric_limits<long>::max() || total < std::numeric_limits<long>::min()) {
        throw std::overflow_error("knapsack: the total value leaves the signed 64-bit range");
    }
    return static_cast<long>(total);
}

}  // namespace detail

namespace dynamic_programming {

// The hooks the exact solver calls as it works, all empty, so that a solver built with it compiles them away.
// The row is filled a word of 64 cells at a time, so an item is reported once its whole row is done: the row
// as it now stands and the bits of the cells the item raised.
struct no_observer {
    static void item_added(std::size_t, const long*, std::size_t, const std::uint64_t*) {}
    static void walked(std::size_t, std::size_t, bool) {}  // item, capacity, whether the item is taken
};

namespace detail {

constexpr std::size_t bits_per_word = 64;

// One bit per item and capacity, 64 capacities to a word: whether the item changed the best value at
// that capacity, that is whether its cell of the full table differs from the cell above it.
class change_bits {
  public:
    change_bits(std::size_t items, std::size_t columns)
        : words_per_item_(words_for(columns)), words_(items * words_per_item_) {}

    static unsigned __int128 bytes(std::size_t items, std::size_t columns) {
        return static_cast<unsigned __int128>(items) * words_for(columns) * sizeof(std::uint64_t);
    }

    std::uint64_t* of_item(std::size_t item) { return words_.data() + item * words_per_item_; }

    bool changed(std::size_t item, std::size_t column) const {
        return (words_[item * words_per_item_ + column / bits_per_word] >> (column % bits_per_word)) & 1U;
    }

  private:
    static std::size_t words_for(std::size_t columns) {
        return columns / bits_per_word + (columns % bits_per_word != 0);
    }

    std::size_t words_per_item_;
    std::vector<std::uint64_t> words_;
};

// Adds an item to the row in place for the cells first..last-1 of one word, highest capacity first so
// that row[j - weight] still holds the value without the item. Returns which cells the item raised.
inline std::uint64_t raise_cells(long* row, std::size_t first, std::size_t last, std::size_t weight, long value) {
    std::uint64_t raised = 0;
    for (std::size_t j = last; j-- > first;) {
        const long without = row[j];
        const long with = row[j - weight] + value;
        const bool better = with > without;
        row[j] = better ? with : without;
        raised |= std::uint64_t{better} << (j % bits_per_word);
    }
    return raised;
}

// Adds an item of weight below `columns` to the row, word by word from the top; `full_word` raises the
// 64 cells of a word that lies wholly at or above the weight, the words below it stay as they are.
template <typename FullWord>
inline void add_item_by_words(long* row, std::uint64_t* changed, std::size_t columns, std::size_t weight, long value,
                              FullWord full_word) {
    for (std::size_t word = (columns - 1) / bits_per_word + 1; word-- > weight / bits_per_word;) {
        const std::size_t base = word * bits_per_word;
        const std::size_t last = std::min(base + bits_per_word, columns);
        changed[word] = base >= weight && last == base + bits_per_word
                            ? full_word(row, base, weight, value)
                            : raise_cells(row, std::max(base, weight), last, weight, value);
    }
}

using item_adder = void (*)(long* row, std::uint64_t* changed, std::size_t columns, std::size_t weight, long value);

inline void add_item_portable(long* row, std::uint64_t* changed, std::size_t columns, std::size_t weight, long value) {
    add_item_by_words(row, changed, columns, weight, value,
                      [](long* whole_row, std::size_t base, std::size_t item_weight, long item_value) {
                          return raise_cells(whole_row, base, base + bits_per_word, item_weight, item_value);
                      });
}

#if defined(__x86_64__)
// Four cells per step, highest first: each step loads its cells and those one weight below before
// storing, and no later step reads as high as the cells stored, so the row updates in place as above.
struct avx2_full_word {
    __attribute__((target("avx2"))) std::uint64_t operator()(long* row, std::size_t base, std::size_t weight,
                                                             long value) const {
        const __m256i item_value = _mm256_set1_epi64x(value);
        std::uint64_t raised = 0;
        for (std::size_t k = bits_per_word; k != 0;) {
            k -= 4;
            long* const cells = row + base + k;
            const __m256i without = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
            const __m256i with =
                _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells - weight)), item_value);
            const __m256i better = _mm256_cmpgt_epi64(with, without);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells), _mm256_blendv_epi8(without, with, better));
            raised |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(better))) << k;
        }
        return raised;
    }
};

// Flattened so that the word loop and the vector steps compile as one AVX2 function.
__attribute__((target("avx2"), flatten)) inline void add_item_avx2(long* row, std::uint64_t* changed,
                                                                   std::size_t columns, std::size_t weight,
                                                                   long value) {
    add_item_by_words(row, changed, columns, weight, value, avx2_full_word{});
}
#endif

inline item_adder fastest_item_adder() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return add_item_avx2;
    }
#endif
    return add_item_portable;
}

// Brings `row` (zeros to begin with) to the best value of all items at every capacity, one item at a
// time, and returns which cells each item changed. Column 0 follows the same recurrence as the others,
// so zero-weight items count at every capacity.
//
// A total beyond 64 bits is refused exactly where the full table met one in some cell. Every row is
// non-negative and non-decreasing in the capacity (the zero row is, and each item takes the maximum
// of two such sequences), so an item's largest candidate is the one at the highest capacity, and no
// candidate falls below its value: checking that one candidate checks them all, with no branch per cell.
template <typename Observer = no_observer>
change_bits fill_row(std::vector<long>& row, const std::vector<long>& values, const std::vector<long>& weights,
                     item_adder add_item) {
    const std::size_t columns = row.size();
    change_bits changes(weights.size(), columns);
    for (std::size_t item = 0; item < weights.size(); ++item) {
        const auto weight = static_cast<std::size_t>(weights[item]);
        if (weight < columns) {
            quorvil::detail::checked_total(static_cast<__int128>(values[item]) + row[columns - 1 - weight]);
            add_item(row.data(), changes.of_item(item), columns, weight, values[item]);
        }
        Observer::item_added(item, row.data(), columns, changes.of_item(item));
    }
    return changes;
}

// Walks back from the last item: an item is listed only when it changed the cell, so among equal
// selections the one avoiding higher indices wins and the indices come out highest first.
template <typename Observer = no_observer>
std::vector<long> recover_items(const change_bits& changes, long best, const std::vector<long>& values,
                                const std::vector<long>& weights, std::size_t capacity) {
    std::vector<long> chosen;
    long remaining = best;  // the best value of the items not yet passed at capacity j
    std::size_t j = capacity;
    for (std::size_t i = weights.size(); i > 0 && remaining > 0; --i) {
        const bool taken = changes.changed(i - 1, j);
        Observer::walked(i - 1, j, taken);
        if (taken) {
            chosen.push_back(static_cast<long>(i - 1));
            remaining -= values[i - 1];
            j -= static_cast<std::size_t>(weights[i - 1]);
        }
    }
    return chosen;
}

}  // namespace detail

template <typename Observer = no_observer>
knapsack_result knapsack(long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
    quorvil::detail::check_knapsack_items(values, weights);
    if (capacity == -1) {
        throw std::invalid_argument("knapsack: capacity must be 0 or more, got -1");
    }
    // Capacities of -2 and below wrap to row sizes beyond max_size(), as a vector would report them.
    const auto columns = static_cast<std::size_t>(capacity) + 1;
    if (columns > std::vector<long>().max_size()) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    quorvil::detail::check_bytes_fit_in_memory(detail::change_bits::bytes(weights.size(), columns) +
                                                   static_cast<unsigned __int128>(columns) * sizeof(long),
                                               "knapsack: a table of " + std::to_string(weights.size() + 1) + " x " +
                                                   std::to_string(columns) + " cells");
    const detail::item_adder add_item = detail::fastest_item_adder();

    const auto start = std::chrono::system_clock::now();
    std::vector<long> chosen;
    long best = 0;
    if (capacity > 0) {
        std::vector<long> row(columns, 0);
        const detail::change_bits changes = detail::fill_row<Observer>(row, values, weights, add_item);
        best = row.back();
        chosen = detail::recover_items<Observer>(changes, best, values, weights, columns - 1);
    }
    const auto end = std::chrono::system_clock::now();
    return {quorvil::detail::seconds_between(start, end), best, std::move(chosen)};
}

}  // namespace dynamic_programming

namespace greedy {

struct knapsack_item {
    long index;
    long weight;
    long value;
};

// The hooks the greedy solver calls as it works, all empty, so that a solver built with it compiles them away.
struct no_observer {
    static void ordered(const std::vector<knapsack_item>&) {}    // the items best ratio first
    static void considered(const knapsack_item&, bool, long) {}  // taken or not, and the room left after it
};

namespace detail {

// Items compare by value per unit of weight, best first. Zero-weight items have no finite ratio:
// a positive value ranks above every finite ratio, a negative one below, and zero counts as ratio 0.
inline int ratio_tier(const knapsack_item& item) {
    if (item.weight == 0 && item.value > 0) {
        return 0;
    }
    if (item.weight == 0 && item.value < 0) {
        return 2;
    }
    return 1;
}

// A strict weak ordering for every non-negative weight; 128-bit cross products cannot overflow.
inline bool better_ratio(const knapsack_item& a, const knapsack_item& b) {
    const int tier_a = ratio_tier(a);
    const int tier_b = ratio_tier(b);
    if (tier_a != tier_b) {
        return tier_a < tier_b;
    }
    if (tier_a != 1) {
        return false;
    }
    const __int128 weight_a = a.weight == 0 ? 1 : a.weight;
    const __int128 weight_b = b.weight == 0 ? 1 : b.weight;
    return a.value * weight_b > b.value * weight_a;
}

// The ratio order as first written, in 64-bit products: the same answer as better_ratio for every
// pair, at the cost of two multiplies, when every weight is positive and no product can overflow.
inline bool better_ratio_narrow(const knapsack_item& a, const knapsack_item& b) {
    return a.value * b.weight > b.value * a.weight;
}

struct sortable_items {
    std::vector<knapsack_item> items;
    bool narrow_products_are_exact;  // every weight positive, largest |value| x largest weight in 63 bits
};

// The records in input order, with the bounds that choose the comparison gathered in the same pass.
inline sortable_items make_items(const std::vector<long>& values, const std::vector<long>& weights) {
    sortable_items sortable{{}, false};
    sortable.items.reserve(weights.size());
    long lightest = std::numeric_limits<long>::max();
    long heaviest = 0;
    unsigned long largest_magnitude = 0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        sortable.items.push_back({static_cast<long>(k), weights[k], values[k]});
        lightest = std::min(lightest, weights[k]);
        heaviest = std::max(heaviest, weights[k]);
        const auto magnitude = static_cast<unsigned long>(values[k]);
        largest_magnitude = std::max(largest_magnitude, values[k] < 0 ? 0 - magnitude : magnitude);
    }
    sortable.narrow_products_are_exact =
        lightest > 0 && static_cast<unsigned __int128>(largest_magnitude) * static_cast<unsigned long>(heaviest) <=
                            static_cast<unsigned long>(std::numeric_limits<long>::max());
    return sortable;
}

}  // namespace detail

template <typename Observer = no_observer>
knapsack_result knapsack(long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
    quorvil::detail::check_knapsack_items(values, weights);

    const auto start = std::chrono::system_clock::now();
    auto [items, narrow_products_are_exact] = detail::make_items(values, weights);
    // Both orders agree on every pair, so std::sort makes the same moves and ties end up alike. The
    // lambdas let the comparison be inlined, where a function pointer would be called at every step.
    if (narrow_products_are_exact) {
        std::sort(items.begin(), items.end(),
                  [](const knapsack_item& a, const knapsack_item& b) { return detail::better_ratio_narrow(a, b); });
    } else {
        std::sort(items.begin(), items.end(),
                  [](const knapsack_item& a, const knapsack_item& b) { return detail::better_ratio(a, b); });
    }

    long remaining = capacity;
    __int128 total = 0;  // values of mixed sign may pass beyond 64 bits on the way to a total that fits
    std::vector<long> chosen;
    // Room for every item at once: growing step by step would copy the list again and again, and
    // pages that are never written are never handed out.
    chosen.reserve(items.size());
    Observer::ordered(items);
    for (const knapsack_item& item : items) {
        const bool taken = item.weight <= remaining;
        if (taken) {
            chosen.push_back(item.index);
            total += item.value;
            remaining -= item.weight;
        }
        Observer::considered(item, taken, remaining);
    }
    const auto end = std::chrono::system_clock::now();
    return {quorvil::detail::seconds_between(start, end), quorvil::detail::checked_total(total), std::move(chosen)};
}

}  // namespace greedy

}  // namespace quorvil
