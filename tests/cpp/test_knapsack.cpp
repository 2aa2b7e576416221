// Tests of the exact and the greedy knapsack solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <random>
#include <stdexcept>
#include <vector>

#include "quorvil/knapsack.hpp"

namespace {

using quorvil::greedy::knapsack_item;
using quorvil::greedy::detail::better_ratio;

struct knapsack_case {
    long capacity;
    std::vector<long> values;
    std::vector<long> weights;
    long exact_value;
    std::vector<long> exact_items;
    long greedy_value;
    std::vector<long> greedy_items;
};

void PrintTo(const knapsack_case& c, std::ostream* out) {
    *out << "capacity " << c.capacity << ", " << c.weights.size() << " items";
}

class knapsack_cases : public testing::TestWithParam<knapsack_case> {};

TEST_P(knapsack_cases, both_solvers_give_the_expected_selection) {
    const knapsack_case& c = GetParam();
    const auto [exact_time, exact_value, exact_items] =
        quorvil::dynamic_programming::knapsack(c.capacity, c.values, c.weights);
    EXPECT_EQ(exact_value, c.exact_value);
    EXPECT_EQ(exact_items, c.exact_items);
    EXPECT_GE(exact_time.count(), 0.0);
    const auto [greedy_time, greedy_value, greedy_items] = quorvil::greedy::knapsack(c.capacity, c.values, c.weights);
    EXPECT_EQ(greedy_value, c.greedy_value);
    EXPECT_EQ(greedy_items, c.greedy_items);
    EXPECT_GE(greedy_time.count(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    examples, knapsack_cases,
    testing::Values(knapsack_case{50, {60, 100, 120}, {10, 20, 30}, 220, {2, 1}, 160, {0, 1}},
                    knapsack_case{5, {3, 3, 6}, {2, 3, 5}, 6, {1, 0}, 6, {0, 1}},
                    knapsack_case{4, {10, 10}, {2, 2}, 20, {1, 0}, 20, {0, 1}},
                    knapsack_case{3, {10, 10}, {2, 2}, 10, {0}, 10, {0}},
                    knapsack_case{10, {10, 9, 1}, {5, 6, 1}, 11, {2, 0}, 11, {0, 2}},
                    // zero-weight items sit beside an item that fills the capacity exactly
                    knapsack_case{1, {5, 3}, {0, 1}, 8, {1, 0}, 8, {0, 1}},
                    knapsack_case{0, {5, 7}, {0, 1}, 0, {}, 5, {0}},
                    knapsack_case{5, {0, 4}, {1, 2}, 4, {1}, 4, {1, 0}},
                    knapsack_case{7, {1, 2, 3}, {}, 0, {}, 0, {}}));

// The comparator as first written: exact only while both products fit in 64 bits and every weight
// is positive, or zero with a positive value.
bool written_ratio_order(const knapsack_item& a, const knapsack_item& b) { return a.value * b.weight > b.value * a.weight; }

std::vector<knapsack_item> random_items(std::mt19937_64& rng, long max_weight, long min_value, long max_value) {
    std::uniform_int_distribution<long> weight(0, max_weight);
    std::uniform_int_distribution<long> value(min_value, max_value);
    std::vector<knapsack_item> items(24);
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k] = {static_cast<long>(k), weight(rng), value(rng)};
    }
    return items;
}

TEST(greedy_order, agrees_with_the_written_comparator_where_that_is_well_defined) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        for (const knapsack_item& a : random_items(rng, 1000, 1, 1000)) {
            for (const knapsack_item& b : random_items(rng, 1000, -1000, 1000)) {
                if (b.weight == 0 && b.value <= 0) {
                    continue;
                }
                ASSERT_EQ(better_ratio(a, b), written_ratio_order(a, b));
                ASSERT_EQ(better_ratio(b, a), written_ratio_order(b, a));
            }
        }
    }
}

TEST(greedy_order, is_a_strict_weak_ordering_for_every_non_negative_weight) {
    std::mt19937_64 rng(11);
    const long big = std::numeric_limits<long>::max();
    for (const auto& [max_weight, min_value, max_value] :
         {std::tuple{3L, -3L, 3L}, std::tuple{big, -big, big}, std::tuple{big, 0L, 0L}}) {
        const std::vector<knapsack_item> items = random_items(rng, max_weight, min_value, max_value);
        auto equivalent = [](const knapsack_item& x, const knapsack_item& y) {
            return !better_ratio(x, y) && !better_ratio(y, x);
        };
        for (const knapsack_item& a : items) {
            EXPECT_FALSE(better_ratio(a, a));
            for (const knapsack_item& b : items) {
                for (const knapsack_item& c : items) {
                    if (better_ratio(a, b) && better_ratio(b, c)) {
                        EXPECT_TRUE(better_ratio(a, c));
                    }
                    if (equivalent(a, b) && equivalent(b, c)) {
                        EXPECT_TRUE(equivalent(a, c));
                    }
                }
            }
        }
    }
}

TEST(greedy_order, ranks_zero_weight_items_by_the_sign_of_their_value) {
    const knapsack_item positive{0, 0, 1};
    const knapsack_item zero{1, 0, 0};
    const knapsack_item negative{2, 0, -1};
    const knapsack_item best_finite{3, 1, std::numeric_limits<long>::max()};
    const knapsack_item worst_finite{4, 1, std::numeric_limits<long>::min()};
    const knapsack_item worthless{5, 7, 0};
    EXPECT_TRUE(better_ratio(positive, best_finite));
    EXPECT_TRUE(better_ratio(worst_finite, negative));
    EXPECT_FALSE(better_ratio(zero, worthless));
    EXPECT_FALSE(better_ratio(worthless, zero));
}

TEST(exact_solver, refuses_a_table_that_cannot_fit_before_allocating_it) {
    const std::vector<long> items(1000, 1);
    EXPECT_THROW(quorvil::dynamic_programming::knapsack(1L << 40, items, items), std::bad_alloc);
    EXPECT_THROW(quorvil::dynamic_programming::knapsack(std::numeric_limits<long>::max() / 8, items, items),
                 std::length_error);
}

TEST(both_solvers, report_totals_beyond_64_bits_as_overflow) {
    const long big = std::numeric_limits<long>::max();
    EXPECT_THROW(quorvil::dynamic_programming::knapsack(2, {big, big}, {1, 1}), std::overflow_error);
    EXPECT_THROW(quorvil::greedy::knapsack(2, {big, big}, {1, 1}), std::overflow_error);
    // Partial sums may leave the range as long as the total comes back into it.
    const auto [time, total, items] = quorvil::greedy::knapsack(3, {big, big, -big}, {0, 0, 1});
    EXPECT_EQ(total, big);
}

}  // namespace
