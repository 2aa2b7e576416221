// Quicksort over vectors and strings with four selectable pivot strategies, timed on the wall clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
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

// The number of elements at start..end that precede the pivot. Summed without a branch, in 32-bit lanes that
// vectorise at full width, a chunk at a time so that no lane can overflow.
template <typename Container, typename Precedes>
long count_preceding(Container& c, long start, long end, Precedes precedes_pivot) {
    constexpr long chunk_length = 1L << 31;
    long count = 0;
    for (long chunk = start; chunk <= end; chunk += chunk_length) {
        const long last = std::min(end, chunk + chunk_length - 1);
        unsigned part = 0;
        for (long k = chunk; k <= last; ++k) {
            part += precedes_pivot(c[k]) ? 1u : 0u;
        }
        count += part;
    }
    return count;
}

// Elements examined per block: the offsets of one block fit in a byte.
inline constexpr long block_length = 128;

// One side of the pivot's place, read a block at a time from the end of the range towards the pivot: the
// left side rightwards from start, the right side leftwards from end. It holds the offsets, from base, of
// the misplaced elements of its current block in the order a scan meets them: on the left those not below
// the pivot, on the right those below it.
template <bool right_side>
struct misplaced_elements {
    unsigned char offsets[block_length];
    long base;
    long length = 0;
    int first = 0;
    int end = 0;

    explicit misplaced_elements(long base) : base(base) {}

    int remaining() const { return end - first; }
    long position(int k) const { return right_side ? base - offsets[k] : base + offsets[k]; }

    // Moves on to the next block that holds a misplaced element, one of which lies ahead, short of p. The
    // gather stores every offset and moves the end past a misplaced one only, so it needs no branch. After a
    // block without any, the next blocks are first counted, by the vectorised count, and passed over while
    // they hold none: a stretch in order then costs a count rather than a gather.
    template <typename Container, typename Precedes>
    void next_block(Container& c, long p, Precedes precedes_pivot) {
        const bool after_block_in_order = length > 0 && end == 0;
        advance(p);
        while (after_block_in_order && misplaced_in_block(c, precedes_pivot) == 0) {
            advance(p);
        }
        first = end = 0;
        for (long k = 0; k < length; ++k) {
            offsets[end] = static_cast<unsigned char>(k);
            end += precedes_pivot(c[right_side ? base - k : base + k]) == right_side ? 1 : 0;
        }
    }

  private:
    void advance(long p) {
        base += right_side ? -length : length;
        length = std::min(block_length, right_side ? base - p : p - base);
    }

    template <typename Container, typename Precedes>
    long misplaced_in_block(Container& c, Precedes precedes_pivot) const {
        const long low = right_side ? base - length + 1 : base;
        const long preceding = count_preceding(c, low, low + length - 1, precedes_pivot);
        return right_side ? preceding : length - preceding;
    }
};

// With the pivot placed at p, swaps the k-th element not below it from the left of p with the k-th element
// below it from the right of p, for k up to pairs: the very pairs the scans of the written partition swap,
// found a block at a time. Knowing how many there are ends the step at the last one, without reading on.
template <typename Container, typename Precedes>
void swap_misplaced_pairs(Container& c, long start, long p, long end, long pairs, Precedes precedes_pivot) {
    misplaced_elements<false> left(start);
    misplaced_elements<true> right(end);
    while (pairs > 0) {
        if (left.remaining() == 0) {
            left.next_block(c, p, precedes_pivot);
        }
        if (right.remaining() == 0) {
            right.next_block(c, p, precedes_pivot);
        }
        const int swaps = static_cast<int>(std::min<long>(pairs, std::min(left.remaining(), right.remaining())));
        for (int k = 0; k < swaps; ++k) {
            std::swap(c[left.position(left.first + k)], c[right.position(right.first + k)]);
        }
        left.first += swaps;
        right.first += swaps;
        pairs -= swaps;
    }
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
    // Only an engine whose comparisons nobody watches partitions in blocks: an observer sees the written
    // scans, and so does an element type that counts its own comparisons, so those keep the written form.
    static constexpr bool partitions_in_blocks =
        std::is_same_v<Observer, no_observer> &&
        (std::is_arithmetic_v<Element> || std::is_same_v<Element, std::string>);

    template <typename Precedes>
    static long partition_around(Container& c, long start, long end, long q, Precedes precedes_pivot) {
        if constexpr (partitions_in_blocks) {
            const long p = start + detail::count_preceding(c, start, end, precedes_pivot);
            std::swap(c[q], c[p]);
            detail::swap_misplaced_pairs(c, start, p, end, misplaced_pairs(c, start, p, end, precedes_pivot),
                                         precedes_pivot);
            return p;
        } else {
            return partition_by_scans(c, start, end, q, precedes_pivot);
        }
    }

    // As many elements stand below the pivot right of p as stand not below it left of p; the shorter side
    // is counted, by the same vectorised count.
    template <typename Precedes>
    static long misplaced_pairs(Container& c, long start, long p, long end, Precedes precedes_pivot) {
        if (p - start <= end - p) {
            return (p - start) - detail::count_preceding(c, start, p - 1, precedes_pivot);
        }
        return detail::count_preceding(c, p + 1, end, precedes_pivot);
    }

    // The written partition: it counts the elements below the pivot, places the pivot, then swaps the
    // misplaced pairs that a scan from each end finds, reporting every comparison and swap.
    template <typename Precedes>
    static long partition_by_scans(Container& c, long start, long end, long q, Precedes precedes_pivot) {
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
