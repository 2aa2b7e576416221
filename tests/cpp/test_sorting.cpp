/*
 * Sorts and partitions small containers with the quicksort engine and compares the outcome with
 * std::sort, with hand-written examples, or with a second engine whose observer makes it use the
 * written scans. The typed tests run on ints, floats, strings and chars through one template that
 * turns integer keys into elements; the tests after them pin down single strategies, element
 * order, stack depth, far positions and comparison counts. Engines keep their random generator and
 * partition functions in static members, so a test that depends on random pivots has to seed or
 * copy the generator before it sorts.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvil/sorting.hpp"

namespace {

using quorvil::sorting::pivot;
using quorvil::sorting::quicksort;

// The tests that claim something for each strategy loop over this array, so a strategy missing
// here goes unchecked in them.
const pivot strategies[] = {pivot::FIRST, pivot::MIDDLE, pivot::LAST, pivot::MEDIAN_OF_THREE};

// One engine instantiation, with a map from small integer keys to its elements.
// Watches nothing, yet is not the default observer, so an engine built with it partitions by the written scans.
struct written_scans : quorvil::sorting::no_observer {};

// The two engines differ in their observer alone, which lets a test run both on equal input and
// blame a difference on the way they scan. A new instantiation needs its own specialisations of
// from and awkward, since the template only declares them.
template <typename Container, typename Element>
struct instantiation {
    using container = Container;
    using engine = quicksort<Container, Element>;
    using written_engine = quicksort<Container, Element, written_scans>;
    static Element from(int key);
    // One of a few values, so that duplicates abound, among them those whose order is decided by their
    // bits or their bounds.
    static Element awkward(std::mt19937& rng);

    // Keeps the order and number of the keys, so the shape of the key list carries over to the
    // container as far as from preserves order.
    static Container make(const std::vector<int>& keys) {
        Container items;
        for (int key : keys) {
            items.push_back(from(key));
        }
        return items;
    }
};

using ints = instantiation<std::vector<int>, int>;
using floats = instantiation<std::vector<float>, float>;
using strings = instantiation<std::vector<std::string>, std::string>;
using chars = instantiation<std::string, char>;

template <>
int ints::from(int key) {
    // Keys must stay within -429 to 429: 429 gives 2145004719, which fits in an int, while 430
    // would overflow.
    return key * 5'000'011;  // reaches far into both halves of the 32-bit range
}
template <>
float floats::from(int key) {
    // Quarters of small integers are exact in binary, so different keys stay different and no
    // rounding disturbs their order.
    return static_cast<float>(key) * 0.25f;
}
template <>
std::string strings::from(int key) {
    return "k" + std::to_string(100'000 + key);  // equal lengths, so byte order is numeric order
}
template <>
char chars::from(int key) {
    // The remainder keeps the sign of the key: 130 gives 2, and -130 gives -2, the byte 0xfe.
    // Different keys can therefore give the same char.
    return static_cast<char>(key % 128);  // negative keys give the bytes 0x80 and up
}

// Taking the array by reference lets the compiler deduce its size. The distribution includes both
// ends, hence size - 1. The element is returned by value because the callers' pools are local.
template <typename Element, std::size_t size>
Element one_of(const Element (&pool)[size], std::mt19937& rng) {
    return pool[std::uniform_int_distribution<std::size_t>(0, size - 1)(rng)];
}

template <>
int ints::awkward(std::mt19937& rng) {
    const int max = std::numeric_limits<int>::max();
    // -max - 1 is the lowest int, written so that no step overflows; negating it or subtracting
    // from it would.
    const int pool[] = {-max - 1, -max, -1, 0, 1, 2, max - 1, max};
    return one_of(pool, rng);
}
template <>
float floats::awkward(std::mt19937& rng) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The zeros compare equal and the NaNs compare unordered, yet their bits differ in sign or
    // payload, so a swap between them is visible to same_bits though not to ==.
    const float pool[] = {0.0f, -0.0f, nan, -nan, std::nanf("7"), inf, -inf, max, -max, tiny, -tiny, 1.5f};
    return one_of(pool, rng);
}
template <>
std::string strings::awkward(std::mt19937& rng) {
    const std::string prefix(40, 'p');  // longer than any string kept inside the object
    // Five of these share 40 leading bytes, so a comparison is decided at byte 41 or by length
    // alone. The byte 0xff checks that bytes compare as unsigned, and the last string extends
    // another one in the pool.
    const std::string pool[] = {"", "p", prefix, prefix + "a", prefix + "b", prefix + "\xff", prefix + "a" + prefix};
    return one_of(pool, rng);
}
template <>
char chars::awkward(std::mt19937& rng) {
    const char pool[] = {'\x80', '\xff', '\0', 'a', 'b', '\x7f'};
    return one_of(pool, rng);
}

// Equal down to the bits, so that -0.0 and 0.0, or two NaNs, in swapped places tell.
template <typename Container>
bool same_bits(const Container& a, const Container& b) {
    // The size is compared first, so memcmp cannot read past the shorter container. This needs
    // elements whose value lies wholly in their own bytes.
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(typename Container::value_type)) == 0;
}
// A string object may hold a pointer to its text, so comparing object bytes would compare
// addresses. Overload resolution prefers this non-template function for vectors of strings, and ==
// on strings is already exact to the byte.
bool same_bits(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a == b;
}

std::vector<int> random_keys(std::size_t n, int low, int high) {
    // The seed comes from n and high, so the same arguments give the same keys on each run and a
    // failure can be repeated.
    std::mt19937 rng(static_cast<unsigned>(n * 7919 + static_cast<std::size_t>(high)));
    std::uniform_int_distribution<int> key(low, high);
    std::vector<int> keys(n);
    for (int& k : keys) {
        k = key(rng);
    }
    return keys;
}

std::vector<int> ascending(int n) {
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // Centres the keys on zero so that both signs occur: n = 300 gives -150 to 149.
        keys[static_cast<std::size_t>(k)] = k - n / 2;
    }
    return keys;
}

std::vector<int> descending(int n) {
    std::vector<int> keys = ascending(n);
    std::reverse(keys.begin(), keys.end());
    return keys;
}

template <typename T>
class every_container : public testing::Test {};
using instantiations = testing::Types<ints, floats, strings, chars>;

// The names are matched to the types by index, so they must stay in the order of the
// instantiations list; at() throws if a type is added without a name.
struct instantiation_name {
    template <typename T>
    static std::string GetName(int index) {
        return std::vector<std::string>{"ints", "floats", "strings", "chars"}.at(static_cast<std::size_t>(index));
    }
};
TYPED_TEST_SUITE(every_container, instantiations, instantiation_name);

TYPED_TEST(every_container, sorts_every_shape_with_every_strategy) {
    // Covers the empty and one-element cases, presorted input that gives some strategies one-sided
    // splits, and heavy duplication. For chars the keys beyond 127 wrap around, so the ascending
    // shape turns into several ascending runs.
    const std::vector<std::vector<int>> shapes = {
        {},
        {7},
        {2, 1},
        random_keys(400, -100, 100),
        ascending(300),
        descending(300),
        std::vector<int>(200, 4),
        random_keys(300, 0, 3),
    };
    for (pivot strategy : strategies) {
        const typename TypeParam::engine engine(strategy);
        for (const std::vector<int>& keys : shapes) {
            typename TypeParam::container items = TypeParam::make(keys);
            typename TypeParam::container expected = items;
            // from yields neither NaN nor -0.0, so the sorted sequence is unique and plain == is
            // enough to compare with std::sort.
            std::sort(expected.begin(), expected.end());
            engine.sort(items);
            EXPECT_EQ(items, expected) << "strategy " << static_cast<int>(strategy) << ", " << keys.size()
                                       << " elements";
        }
    }
}

// The partition in blocks must give the very permutation of the written scans: each misplaced pair found
// by the k-th stop of either scan. Sizes around the block length, one value throughout, and few values.
TYPED_TEST(every_container, sorts_and_partitions_like_the_written_scans) {
    using container = typename TypeParam::container;
    // The fixed seed makes the whole sequence of containers, strategies and generator seeds
    // repeatable.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> key(-400, 400);  // within the range ints::from maps without overflow
    for (const long size : {2L, 3L, 127L, 128L, 129L, 130L, 255L, 256L, 257L, 300L, 515L, 1100L}) {
        for (const bool all_equal : {false, true}) {
            container items;
            const auto only = TypeParam::awkward(rng);
            for (long k = 0; k < size; ++k) {
                // When the values are mixed, an odd draw takes an awkward value and an even one a
                // mapped key, so about half of the elements are likely to have duplicates.
                items.push_back(all_equal ? only : rng() % 2 ? TypeParam::awkward(rng) : TypeParam::from(key(rng)));
            }
            for (pivot strategy : strategies) {
                const unsigned seed = static_cast<unsigned>(rng());
                container fast = items;
                container written = items;
                // Both engines start from the same seed, so the median-of-three strategy draws the
                // same positions in each. Otherwise the results could differ through the pivots
                // rather than through the scans.
                TypeParam::engine::generator.seed(seed);
                TypeParam::written_engine::generator.seed(seed);
                typename TypeParam::engine(strategy).sort(fast);
                typename TypeParam::written_engine(strategy).sort(written);
                EXPECT_TRUE(same_bits(fast, written)) << "sort, strategy " << static_cast<int>(strategy) << ", " << size
                                                      << " elements, all equal: " << all_equal;

                // One step alone, on an inner range, returns the same position and leaves the rest alone.
                fast = items;
                written = items;
                // The range is inclusive and holds at least two elements: size 2 gives 0 to 1,
                // size 300 gives 100 to 299. Its start lies inside the container for the larger
                // sizes, so a write before it by one engine alone shows up in same_bits.
                const long start = size / 3;
                const long end = size - 1;
                // The sorts above have advanced the generators, so they are seeded again before
                // the single step.
                TypeParam::engine::generator.seed(seed);
                TypeParam::written_engine::generator.seed(seed);
                EXPECT_EQ(TypeParam::engine::partition_functions.at(strategy)(fast, start, end),
                          TypeParam::written_engine::partition_functions.at(strategy)(written, start, end));
                EXPECT_TRUE(same_bits(fast, written)) << "partition, strategy " << static_cast<int>(strategy) << ", "
                                                      << size << " elements, all equal: " << all_equal;
            }
        }
    }
}

TYPED_TEST(every_container, all_equal_ranges_partition_at_their_start) {
    for (pivot strategy : strategies) {
        typename TypeParam::container items = TypeParam::make(std::vector<int>(9, 3));
        // No element is less than the pivot, so none goes to its left and the returned position is
        // the start of the range, 2, not 0. Such a step leaves the left part empty.
        EXPECT_EQ(TypeParam::engine::partition_functions.at(strategy)(items, 2, 7), 2);
    }
}

TEST(partition, written_examples) {
    std::vector<int> c = {5, 5, 3};
    // The pivot is the 5 at position 0. One element, the 3, is less than it, so the pivot ends at
    // 1 and the 3 moves to the front.
    EXPECT_EQ(ints::engine::partition_first(c, 0, 2), 1);
    EXPECT_EQ(c, (std::vector<int>{3, 5, 5}));

    c = {3, 1, 2};
    // Both 1 and 2 are less than the pivot 3, so it ends at position 2 by changing places with the
    // 2.
    EXPECT_EQ(ints::engine::partition_first(c, 0, 2), 2);
    EXPECT_EQ(c, (std::vector<int>{2, 1, 3}));

    c = {1, 2, 3};
    // The pivot 3 already stands behind the two smaller elements, so nothing moves.
    EXPECT_EQ(ints::engine::partition_last(c, 0, 2), 2);
    EXPECT_EQ(c, (std::vector<int>{1, 2, 3}));
}

TEST(partition, middle_takes_the_lower_middle_position) {
    struct range {
        long start, end, middle;
    };
    const std::vector<int> original = {40, 10, 60, 30, 70, 20, 50};
    // The expected position is start + (end - start) / 2, rounded down: 3 to 6 gives 3 + 3 / 2 =
    // 4. An even number of elements has two middle positions, and the lower one is taken.
    for (const range r : {range{0, 1, 0}, range{0, 2, 1}, range{0, 3, 1}, range{3, 6, 4}}) {
        std::vector<int> c = original;
        const long p = ints::engine::partition_middle(c, r.start, r.end);
        // The values are all different, so the value found at the returned position tells which
        // position the pivot came from.
        EXPECT_EQ(c[static_cast<std::size_t>(p)], original[static_cast<std::size_t>(r.middle)]);
        EXPECT_TRUE(std::equal(c.begin() + r.end + 1, c.end(), original.begin() + r.end + 1));
    }
}

TEST(partition, median_of_three_takes_the_median_of_three_drawn_positions) {
    const std::vector<int> original = {40, 10, 60, 30, 70, 20, 50, 0};
    for (int round = 0; round < 50; ++round) {
        // Copies the generator before the call, so that the same draws can be repeated below
        // without disturbing the engine.
        std::mt19937 replay = ints::engine::generator;
        std::vector<int> c = original;
        const long p = ints::engine::partition_median_of_three(c, 1, 6);

        // The type and the inclusive bounds must match the ones the engine draws with, or the
        // replayed positions would differ.
        std::uniform_int_distribution<long> position(1, 6);
        const long a = position(replay);
        const long b = position(replay);
        const long third = position(replay);
        // This is the median of the positions, not of the values there. Draws 5, 2, 4 give max(2,
        // min(5, 4)) = 4, so the pivot is 70, although the median of the values 20, 60 and 70 is
        // 60. Positions may repeat.
        const long median = std::max(std::min(a, b), std::min(std::max(a, b), third));
        EXPECT_EQ(c[static_cast<std::size_t>(p)], original[static_cast<std::size_t>(median)]);
        // Generators compare equal when their states match, so an extra or a missing draw in the
        // engine would show here.
        EXPECT_EQ(ints::engine::generator, replay) << "exactly three draws per partition";
    }
}

TEST(order, strings_compare_bytewise_with_prefixes_first) {
    for (pivot strategy : strategies) {
        // Upper-case letters have lower byte values than lower-case ones, so "Zebra" precedes
        // "ab". The last word in order begins with byte 0xc3, which sorts after the ASCII letters
        // only when bytes compare as unsigned.
        std::vector<std::string> words = {"b", "abc", "", "ab", "Zebra", "apple", "\xc3\xa9t\xc3\xa9", "Z"};
        strings::engine(strategy).sort(words);
        EXPECT_EQ(words, (std::vector<std::string>{"", "Z", "Zebra", "ab", "abc", "apple", "b", "\xc3\xa9t\xc3\xa9"}));
    }
}

TEST(order, characters_of_a_string_sort_as_signed_bytes) {
    for (pivot strategy : strategies) {
        // As a signed byte 0xe9 is -23, so it goes before 0x41 (65) and 0x62 (98). This is the
        // opposite of how the same byte sorts inside a string element.
        std::string bytes = "\x62\x41\xe9";
        chars::engine(strategy).sort(bytes);
        EXPECT_EQ(bytes, "\xe9\x41\x62");
    }
}

TEST(order, nan_goes_after_every_number) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (pivot strategy : strategies) {
        for (int seed = 0; seed < 20; ++seed) {
            std::mt19937 rng(static_cast<unsigned>(seed));
            std::vector<float> items = {nan, 2.5f, -inf, nan, 0.0f, inf, -1.0f, nan, 2.5f, -0.0f, nan, 7.0f};
            std::shuffle(items.begin(), items.end(), rng);
            floats::engine(strategy).sort(items);
            // Four of the twelve items are NaN, which leaves eight numbers in front.
            const auto numbers_end = items.begin() + 8;
            // -0.0 and 0.0 compare equal, so either order passes. is_sorted alone could miss a
            // NaN, because comparisons with NaN are false; the next check rules one out among the
            // numbers.
            EXPECT_TRUE(std::is_sorted(items.begin(), numbers_end));
            EXPECT_TRUE(std::none_of(items.begin(), numbers_end, [](float x) { return std::isnan(x); }));
            EXPECT_TRUE(std::all_of(numbers_end, items.end(), [](float x) { return std::isnan(x); }));
        }
    }
}

TEST(strategy_without_function, fails_only_once_a_partition_is_needed) {
    const auto unknown = static_cast<pivot>(7);
    const ints::engine engine(unknown);
    // Stops the test here if the entry is absent, because at() would throw on the next line. The
    // entry exists but holds an empty function.
    ASSERT_EQ(ints::engine::partition_functions.count(unknown), 1u);
    EXPECT_FALSE(ints::engine::partition_functions.at(unknown));

    std::vector<int> empty;
    std::vector<int> one = {4};
    // Ranges of fewer than two elements are already sorted, so the empty function is not called
    // for them.
    EXPECT_NO_THROW(engine.sort(empty));
    EXPECT_NO_THROW(engine.sort(one));
    EXPECT_EQ(one, std::vector<int>{4});

    std::vector<int> two = {2, 1};
    EXPECT_THROW(engine.sort(two), std::bad_function_call);
    // The exception comes before an element has been moved, so the caller's data is unchanged.
    EXPECT_EQ(two, (std::vector<int>{2, 1}));
}

// Runs body on a thread whose stack holds only a few hundred frames.
template <typename Body>
void run_on_small_stack(Body body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    // Without captures the lambda converts to the function pointer pthread_create expects; the
    // Body pointer travels through the void argument.
    auto run = [](void* argument) -> void* {
        (*static_cast<Body*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(depth, one_sided_splits_keep_the_stack_small) {
    run_on_small_stack([] {
        std::vector<int> sorted = ascending(6000);
        std::vector<int> reversed = descending(6000);
        // On sorted input the last element is the largest, so each split leaves one side empty.
        // One nested call per element would leave 131072 / 6000, about 21 bytes, for each frame,
        // so the test passes only if the depth stays far below the length.
        ints::engine(pivot::LAST).sort(sorted);
        ints::engine(pivot::FIRST).sort(reversed);
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
        EXPECT_EQ(reversed, ascending(6000));
    });
}

// A container whose only live positions lie beyond the 32-bit range; reading anything else is an error.
template <typename Element>
struct far_window {
    // The position that maps to items[0]; position p is stored at items[p - base].
    long base;
    std::vector<Element> items;

    // The engine gets no size() from this type, so it has to be sorted through sort_segment with
    // explicit bounds. Throwing turns a stray or truncated position into a test failure instead of
    // a bad read.
    Element& operator[](long position) {
        if (position < base || position >= base + static_cast<long>(items.size())) {
            throw std::out_of_range("position " + std::to_string(position) + " outside the window");
        }
        return items[static_cast<std::size_t>(position - base)];
    }
};

TEST(positions, ranges_beyond_32_bits_sort_like_any_other) {
    // Cut to 32 bits this position would become 5, far below the window, and the access would
    // throw. The shift needs a 64-bit long.
    const long base = (1L << 32) + 5;
    for (pivot strategy : strategies) {
        far_window<int> window{base, ints::make(random_keys(200, -50, 50))};
        std::vector<int> expected = window.items;
        std::sort(expected.begin(), expected.end());
        // The end is inclusive, so base + 199 is the last of the 200 elements.
        quicksort<far_window<int>, int>(strategy).sort_segment(window, base, base + 199);
        EXPECT_EQ(window.items, expected);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        // NaN gets its own run here, since placing it last must also work with positions beyond 32
        // bits. Three numbers are expected in front, then three NaNs.
        far_window<float> floats_window{base, {nan, 3.0f, nan, -2.0f, 1.0f, nan}};
        quicksort<far_window<float>, float>(strategy).sort_segment(floats_window, base, base + 5);
        EXPECT_EQ(std::vector<float>(floats_window.items.begin(), floats_window.items.begin() + 3),
                  (std::vector<float>{-2.0f, 1.0f, 3.0f}));
        EXPECT_TRUE(std::all_of(floats_window.items.begin() + 3, floats_window.items.end(),
                                [](float x) { return std::isnan(x); }));
    }
}

// Counts the comparisons an engine reports to its observer.
struct counting_observer : quorvil::sorting::no_observer {
    // Static, because the hook is called without an object; the count therefore carries over
    // between sorts until it is reset.
    static inline long comparisons = 0;
    static void compared(quorvil::sorting::scan, long, bool) { ++comparisons; }
};

// An int that counts its own comparisons, with no help from any hook.
struct self_counted {
    int value;
    static inline long comparisons = 0;
    // The type offers no other comparison, so each time the engine compares two elements it has to
    // pass through here and be counted.
    friend bool operator<(const self_counted& a, const self_counted& b) {
        ++comparisons;
        return a.value < b.value;
    }
};

TEST(observer, sees_every_comparison_the_elements_count) {
    std::mt19937 random(7);
    // Median of three is left out: its pivots are drawn at random and the generators are not
    // seeded here, so the two engines could split differently and count differently.
    for (pivot strategy : {pivot::FIRST, pivot::MIDDLE, pivot::LAST}) {
        std::vector<int> values(300);
        for (int& value : values) {
            // 300 values from 0 to 49 must contain duplicates, so equal elements are compared too.
            value = static_cast<int>(random() % 50);
        }
        std::vector<self_counted> elements;
        for (int value : values) {
            elements.push_back({value});
        }
        // Both counters are static and still hold the previous strategy's counts.
        counting_observer::comparisons = 0;
        self_counted::comparisons = 0;
        quicksort<std::vector<int>, int, counting_observer>(strategy).sort(values);
        quicksort<std::vector<self_counted>, self_counted>(strategy).sort(elements);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        // Both engines sort the same values with the same strategy, so the counts must agree
        // exactly: a comparison left unreported makes the first too low, one reported twice makes
        // it too high.
        EXPECT_EQ(counting_observer::comparisons, self_counted::comparisons);
    }
}

}  // namespace
