// Quicksort over vectors and strings with four selectable pivot strategies, timed on the wall clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "quorvil/elapsed.hpp"

namespace quorvil::sorting {

enum class pivot : int { FIRST = 0, MIDDLE = 1, LAST = 2, MEDIAN_OF_THREE = 3 };

// Which pass of a partition step made a comparison with the pivot.
enum class scan : int { COUNT = 0, FROM_LEFT = 1, FROM_RIGHT = 2 };

// The hooks a quicksort calls as it works, all empty, so that an engine built with it compiles them away.
// They are static because the strategy table holds plain functions, which carry no observer object.
struct no_observer {
    static void candidates_drawn(long, long, long) {}
    template <typename Element>
    static void pivot_chosen(long, long, long, const Element&) {}
    static void compared(scan, long, bool) {}
    static void pivot_placed(long, long) {}
    static void swapped(long, long) {}
};

namespace detail {

inline std::mt19937 seeded_generator() {
    std::random_device device("default");
    return std::mt19937(device());
}

}  // namespace detail

// Sorts a Container of Element in place; positions are signed 64-bit and a range low..high includes both ends.
template <typename Container, typename Element, typename Observer = no_observer>
class quicksort {
  public:
    using partition_function = std::function<long(Container&, long, long)>;

    // Built when the library loads; a strategy without an entry gets an empty one on first lookup.
    static std::unordered_map<pivot, partition_function> partition_functions;
    // Draws the candidate positions of MEDIAN_OF_THREE.
    static std::mt19937 generator;

    explicit quicksort(pivot strategy) : strategy(strategy), partition(partition_functions[strategy]) {}

    std::chrono::duration<double> sort(Container& container) const {
        const auto start = std::chrono::system_clock::now();
        sort_segment(container, 0, static_cast<long>(container.size()) - 1);
        const auto end = std::chrono::system_clock::now();
        return quorvil::detail::seconds_between(start, end);
    }

    // Recurses into the smaller part and loops on the larger one, so the nesting stays logarithmic
    // even when a strategy splits off one element at a time.
    void sort_segment(Container& container, long low, long high) const {
        while (low < high) {
            const long p = partition(container, low, high);
            if (p - low < high - p) {
                sort_segment(container, low, p - 1);
                low = p + 1;
            } else {
                sort_segment(container, p + 1, high);
                high = p - 1;
            }
        }
    }

    static long partition_first(Container& c, long start, long end) { return partition_at(c, start, end, start); }

    static long partition_middle(Container& c, long start, long end) {
        return partition_at(c, start, end, start + (end - start) / 2);
    }

    static long partition_last(Container& c, long start, long end) { return partition_at(c, start, end, end); }

    // The median of three random positions; the values stored there play no part.
    static long partition_median_of_three(Container& c, long start, long end) {
        std::uniform_int_distribution<long> position(start, end);
        const long a = position(generator);
        const long b = position(generator);
        const long third = position(generator);
        Observer::candidates_drawn(a, b, third);
        return partition_at(c, start, end, std::max(std::min(a, b), std::min(std::max(a, b), third)));
    }

    // Moves the element at q to its final position P and returns P: everything before P is smaller,
    // everything after it is greater or equal. The count fixes P first, so the scans never leave the range.
    static long partition_at(Container& c, long start, long end, long q) {
        const Element pivot_value = c[q];
        Observer::pivot_chosen(start, end, q, pivot_value);
        if constexpr (std::is_floating_point_v<Element>) {
            // NaN compares false with everything, which would stall the scans; ranking NaN above
            // every number keeps the order total and puts the NaNs last. Only numbers precede it.
            if (std::isnan(pivot_value)) {
                return partition_around(c, start, end, q, [](Element x) { return !std::isnan(x); });
            }
        }
        return partition_around(c, start, end, q, [&pivot_value](const Element& x) { return x < pivot_value; });
    }

  private:
    template <typename Precedes>
    static long partition_around(Container& c, long start, long end, long q, Precedes precedes_pivot) {
        const auto compare = [&c, &precedes_pivot](scan pass, long k) {
            const bool precedes = precedes_pivot(c[k]);
            Observer::compared(pass, k, precedes);
            return precedes;
        };
        long smaller = 0;
        for (long k = start; k <= end; ++k) {
            if (compare(scan::COUNT, k)) {
                ++smaller;
            }
        }
        const long p = start + smaller;
        std::swap(c[q], c[p]);
        Observer::pivot_placed(q, p);

        long i = start;
        long j = end;
        while (i < p && j > p) {
            while (compare(scan::FROM_LEFT, i)) {
                ++i;
            }
            // Not "c[j] >= pivot": a NaN element belongs on the right like any number not below the pivot.
            while (!compare(scan::FROM_RIGHT, j)) {
                --j;
            }
            if (i < j) {
                std::swap(c[i], c[j]);
                Observer::swapped(i, j);
            }
        }
        return p;
    }

    pivot strategy;
    partition_function partition;
};

template <typename Container, typename Element, typename Observer>
std::unordered_map<pivot, typename quicksort<Container, Element, Observer>::partition_function>
    quicksort<Container, Element, Observer>::partition_functions{
        {pivot::FIRST, partition_first},
        {pivot::MIDDLE, partition_middle},
        {pivot::LAST, partition_last},
        {pivot::MEDIAN_OF_THREE, partition_median_of_three},
    };

template <typename Container, typename Element, typename Observer>
std::mt19937 quicksort<Container, Element, Observer>::generator = detail::seeded_generator();

}  // namespace quorvil::sorting
