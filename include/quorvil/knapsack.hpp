// The 0/1 knapsack problem solved exactly (dynamic programming) and greedily (value per weight), both timed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

namespace detail {

using table = std::vector<std::vector<long>>;

// Row i holds the best value of items 0..i-1 for every capacity 0..columns-1. Column 0 follows the
// same recurrence as the others, so zero-weight items count at every capacity.
inline table fill_table(const std::vector<long>& values, const std::vector<long>& weights, std::size_t columns) {
    const std::vector<long> zero_row(columns, 0);
    table cells(weights.size() + 1, zero_row);
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const std::vector<long>& previous = cells[i - 1];
        std::vector<long>& current = cells[i];
        const auto weight = static_cast<std::size_t>(weights[i - 1]);
        const long value = values[i - 1];
        const std::size_t too_heavy_until = std::min(weight, columns);
        std::copy(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(too_heavy_until), current.begin());
        for (std::size_t j = too_heavy_until; j < columns; ++j) {
            // A candidate beyond 64 bits would be the best value, so it can only be reported as overflow.
            const long candidate = quorvil::detail::checked_total(static_cast<__int128>(value) + previous[j - weight]);
            current[j] = std::max(previous[j], candidate);
        }
    }
    return cells;
}

// Walks back from the last item: an item is listed only when it changed the cell, so among equal
// selections the one avoiding higher indices wins and the indices come out highest first.
inline std::vector<long> recover_items(const table& cells, const std::vector<long>& values,
                                       const std::vector<long>& weights, std::size_t capacity) {
    std::vector<long> chosen;
    long remaining = cells.back()[capacity];
    std::size_t j = capacity;
    for (std::size_t i = weights.size(); i > 0 && remaining > 0; --i) {
        if (cells[i - 1][j] != remaining) {
            chosen.push_back(static_cast<long>(i - 1));
            remaining -= values[i - 1];
            j -= static_cast<std::size_t>(weights[i - 1]);
        }
    }
    return chosen;
}

}  // namespace detail

inline knapsack_result knapsack(long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
    quorvil::detail::check_knapsack_items(values, weights);
    if (capacity == -1) {
        throw std::invalid_argument("knapsack: capacity must be 0 or more, got -1");
    }
    // Capacities of -2 and below wrap to row sizes beyond max_size(), as a vector would report them.
    const auto columns = static_cast<std::size_t>(capacity) + 1;
    if (columns > std::vector<long>().max_size()) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    const std::size_t rows = weights.size() + 1;
    // One more row than the table: the zero row it is copied from lives alongside it.
    quorvil::detail::check_fits_in_memory(rows + 1, columns * sizeof(long) + sizeof(std::vector<long>),
                                          "knapsack: a table of " + std::to_string(rows) + " x " +
                                              std::to_string(columns) + " cells");

    const auto start = std::chrono::system_clock::now();
    std::vector<long> chosen;
    long best = 0;
    if (capacity > 0) {
        const detail::table cells = detail::fill_table(values, weights, columns);
        best = cells.back()[columns - 1];
        chosen = detail::recover_items(cells, values, weights, columns - 1);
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

}  // namespace detail

inline knapsack_result knapsack(long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
    quorvil::detail::check_knapsack_items(values, weights);

    const auto start = std::chrono::system_clock::now();
    std::vector<knapsack_item> items;
    items.reserve(weights.size());
    for (std::size_t k = 0; k < weights.size(); ++k) {
        items.push_back({static_cast<long>(k), weights[k], values[k]});
    }
    std::sort(items.begin(), items.end(), detail::better_ratio);

    long remaining = capacity;
    __int128 total = 0;  // values of mixed sign may pass beyond 64 bits on the way to a total that fits
    std::vector<long> chosen;
    for (const knapsack_item& item : items) {
        if (item.weight <= remaining) {
            chosen.push_back(item.index);
            total += item.value;
            remaining -= item.weight;
        }
    }
    const auto end = std::chrono::system_clock::now();
    return {quorvil::detail::seconds_between(start, end), quorvil::detail::checked_total(total), std::move(chosen)};
}

}  // namespace greedy

}  // namespace quorvil
