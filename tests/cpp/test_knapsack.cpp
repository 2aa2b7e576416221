// Tests of the exact and the greedy knapsack solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvil/knapsack.hpp"

namespace {

using quorvil::greedy::knapsack_item;
using quorvil::greedy::detail::better_ratio;

// One input with the answers of both solvers. The item lists are compared in order: the exact
// solver lists the highest index first, because it walks back from the last item, while the greedy
// one lists items in the order it takes them.
struct knapsack_case {
    long capacity;
    std::vector<long> values;
    std::vector<long> weights;
    long exact_value;
    std::vector<long> exact_items;
    long greedy_value;
    std::vector<long> greedy_items;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// knapsack_case. Items are counted by weights, so a case with values but no weights prints 0
// items.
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

// In the first case the ratios are 6, 5 and 4. Greedy takes items 0 and 1 for 160 and has 20 left,
// too little for the item of weight 30, while the best choice is 100 + 120. In the fifth case
// greedy skips the item of weight 6 when 5 is left and still takes the later one of weight 1. At
// capacity 0 the exact solver chooses nothing, but greedy takes the item of weight zero. Items of
// value 0 are listed by greedy only.
INSTANTIATE_TEST_SUITE_P(examples, knapsack_cases,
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
bool written_ratio_order(const knapsack_item& a, const knapsack_item& b) {
    // Compares a.value / a.weight with b.value / b.weight by cross multiplication, which avoids
    // rounding. Multiplying by positive weights keeps the direction of the comparison.
    return a.value * b.weight > b.value * a.weight;
}

std::vector<knapsack_item> random_items(std::mt19937_64& rng, long max_weight, long min_value, long max_value) {
    std::uniform_int_distribution<long> weight(0, max_weight);
    std::uniform_int_distribution<long> value(min_value, max_value);
    std::vector<knapsack_item> items(24);
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The fields are index, weight and value. Braces fix the evaluation order, so the weight
        // is drawn before the value and a given seed leads to the same items on each run.
        items[k] = {static_cast<long>(k), weight(rng), value(rng)};
    }
    return items;
}

TEST(greedy_order, agrees_with_the_written_comparator_where_that_is_well_defined) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        for (const knapsack_item& a : random_items(rng, 1000, 1, 1000)) {
            // A fresh set of b items is drawn for each a, so a round compares 24 * 24 pairs.
            // Products stay within 1000 * 1000, far inside 64 bits.
            for (const knapsack_item& b : random_items(rng, 1000, -1000, 1000)) {
                // Here the written order breaks down. With b of weight 0 and value 0 both products
                // are 0, so b would tie with every item, good or bad. With b of weight 0 and value
                // -1 it would tie with an a of weight 0 and positive value.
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
    // The small range makes ties and zero weights frequent, the large one gives products far
    // beyond 64 bits, and the last one makes every value 0, so that all items tie.
    for (const auto& [max_weight, min_value, max_value] :
         {std::tuple{3L, -3L, 3L}, std::tuple{big, -big, big}, std::tuple{big, 0L, 0L}}) {
        const std::vector<knapsack_item> items = random_items(rng, max_weight, min_value, max_value);
        // Two items are equivalent when neither ranks before the other. std::sort needs this
        // relation to be transitive as well as the order itself, or its behaviour is undefined.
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

// Weights up to `largest_weight` and values of magnitude up to the most that keeps every cross product
// within 64 bits, ends included, with repeats so that equal ratios are common.
std::vector<knapsack_item> items_at_the_narrow_limit(std::mt19937_64& rng, long largest_weight) {
    // Integer division rounds down, so largest_weight * largest_value cannot pass the maximum. For
    // a weight of 1000 the value is 9223372036854775, and the product ends in 775000 against a
    // limit ending in 775807.
    const long largest_value = std::numeric_limits<long>::max() / largest_weight;
    std::uniform_int_distribution<long> weight(1, largest_weight);
    std::uniform_int_distribution<long> value(-largest_value, largest_value);
    // These two items are fixed so that the largest weight and both signs of the largest value
    // occur in every list, whatever is drawn.
    std::vector<knapsack_item> items{{0, largest_weight, largest_value}, {1, 1, -largest_value}};
    for (long k = 2; k < 300; ++k) {
        // Every fifth item repeats the weight and value of item k / 5 under its own index: item 10
        // copies item 2. As k / 5 is less than k, the source is already in the list.
        items.push_back(k % 5 == 0 ? knapsack_item{k, items[k / 5].weight, items[k / 5].value}
                                   : knapsack_item{k, weight(rng), value(rng)});
    }
    // Shuffling keeps the sorts from starting on a list already in index order.
    std::shuffle(items.begin(), items.end(), rng);
    return items;
}

// Takes the items apart again because make_items expects separate lists of values and weights. It
// numbers nothing the caller sees; just the flag is returned.
bool narrow_products_are_exact(const std::vector<knapsack_item>& items) {
    std::vector<long> values;
    std::vector<long> weights;
    for (const knapsack_item& item : items) {
        values.push_back(item.value);
        weights.push_back(item.weight);
    }
    return quorvil::greedy::detail::make_items(values, weights).narrow_products_are_exact;
}

// The items are passed by value, so the caller's list keeps its order and both comparators can be
// given the same input.
std::vector<long> indices_sorted_by(std::vector<knapsack_item> items,
                                    bool (*order)(const knapsack_item&, const knapsack_item&)) {
    std::sort(items.begin(), items.end(), order);
    std::vector<long> indices;
    for (const knapsack_item& item : items) {
        indices.push_back(item.index);
    }
    return indices;
}

TEST(greedy_order, narrow_products_sort_exactly_like_the_wide_ones_up_to_the_limit) {
    using quorvil::greedy::detail::better_ratio_narrow;
    std::mt19937_64 rng(13);
    // The weights include both ends of the range. From 2^62 + 1 upward the largest value is only
    // 1, and for a weight of 1 it is the maximum of long.
    for (const long largest_weight : {1L, 2L, 3L, 1000L, 1L << 31, (1L << 62) + 1, std::numeric_limits<long>::max()}) {
        std::vector<knapsack_item> items = items_at_the_narrow_limit(rng, largest_weight);
        // Checked before any narrow comparison, because the products in better_ratio_narrow are
        // only known to fit when this flag is true.
        ASSERT_TRUE(narrow_products_are_exact(items)) << largest_weight;
        for (const knapsack_item& a : items) {
            for (const knapsack_item& b : items) {
                ASSERT_EQ(better_ratio_narrow(a, b), better_ratio(a, b));
            }
        }
        // std::sort is not stable, but on equal input and with equal answers from the comparator
        // it makes the same moves. The indices therefore have to agree even among tied items.
        EXPECT_EQ(indices_sorted_by(items, better_ratio_narrow), indices_sorted_by(items, better_ratio));

        // One step past the limit, a zero weight, or the most negative value: the wide products decide.
        std::vector<knapsack_item> beyond = items;
        // For a largest weight of 1 this is the minimum of long, and the subtraction still does
        // not overflow. For 1000 the product with the largest weight is -9223372036854776000,
        // which is below that minimum.
        beyond.push_back({300, largest_weight, -(std::numeric_limits<long>::max() / largest_weight) - 1});
        EXPECT_FALSE(narrow_products_are_exact(beyond)) << largest_weight;
        beyond.back() = {300, 0, 1};
        EXPECT_FALSE(narrow_products_are_exact(beyond));
        // The magnitude of this value does not fit in a long, so it has to be ruled out even with
        // a weight of 1.
        beyond.back() = {300, 1, std::numeric_limits<long>::min()};
        EXPECT_FALSE(narrow_products_are_exact(beyond));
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
    // Weight 0 with value 0 counts as ratio 0, the same as weight 7 with value 0, so neither ranks
    // before the other.
    EXPECT_FALSE(better_ratio(zero, worthless));
    EXPECT_FALSE(better_ratio(worthless, zero));
}

// The whole table, one row per item, as the exact solver once kept it, checking every cell for overflow.
std::vector<std::vector<long>> full_table(const std::vector<long>& values, const std::vector<long>& weights,
                                          std::size_t columns) {
    // Row 0 stands for no items and is all zeros, so row i holds the best values using the first i
    // items.
    std::vector<std::vector<long>> cells(weights.size() + 1, std::vector<long>(columns, 0));
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const auto weight = static_cast<std::size_t>(weights[i - 1]);
        for (std::size_t j = 0; j < columns; ++j) {
            cells[i][j] = cells[i - 1][j];
            if (j >= weight) {
                // The sum is formed in 128 bits, so it cannot overflow before it is checked. Cells
                // start at 0 and never decrease, so even the lowest long cannot push a sum below
                // the range; only sums above it are a concern. For example, max_long / 2 and
                // max_long / 2 + 1 add up to exactly max_long and fit, while twice the latter does
                // not.
                const long with =
                    quorvil::detail::checked_total(static_cast<__int128>(values[i - 1]) + cells[i - 1][j - weight]);
                cells[i][j] = std::max(cells[i][j], with);
            }
        }
    }
    return cells;
}

// (best, items) from the full table: an item is listed when its cell differs from the cell above.
std::pair<long, std::vector<long>> full_table_solution(const std::vector<std::vector<long>>& cells,
                                                       const std::vector<long>& values,
                                                       const std::vector<long>& weights) {
    std::vector<long> chosen;
    std::size_t j = cells.back().size() - 1;
    const long best = cells.back()[j];
    long remaining = best;
    // At the top of each pass remaining equals cells[i][j]. Once it is 0 no earlier item is
    // needed, because cells are never negative.
    for (std::size_t i = weights.size(); i > 0 && remaining > 0; --i) {
        // Equal cells mean the item brought no gain, so ties go to the earlier items. With
        // capacity 5, values 3, 3, 6 and weights 2, 3, 5, the last row still shows 6 and item 2 is
        // passed over. Items 1 and 0 are then taken, in that order.
        if (cells[i - 1][j] != remaining) {
            chosen.push_back(static_cast<long>(i - 1));
            remaining -= values[i - 1];
            // Taking the item leaves less capacity, and remaining now matches the cell of the row
            // above in this new column, which keeps the walk consistent.
            j -= static_cast<std::size_t>(weights[i - 1]);
        }
    }
    return {best, chosen};
}

struct exact_instance {
    long capacity;
    std::vector<long> values;
    std::vector<long> weights;
};

// Few distinct weights and values, so that zero weights, ties and items heavier than the capacity are
// common; capacities run across several words of change bits, and down to 0.
exact_instance random_instance(std::mt19937_64& rng, const std::vector<long>& value_choices) {
    std::uniform_int_distribution<long> capacity(0, 200);
    std::uniform_int_distribution<std::size_t> count(0, 12);
    std::uniform_int_distribution<long> weight(0, 70);
    // The list of choices must not be empty, or size() - 1 would wrap round to a huge index.
    std::uniform_int_distribution<std::size_t> pick(0, value_choices.size() - 1);
    exact_instance instance{capacity(rng), {}, {}};
    for (std::size_t k = count(rng); k > 0; --k) {
        // The first draw only decides whether the weight is forced to zero, which happens for 24
        // of its 71 values. Otherwise a second, independent draw gives the weight.
        instance.weights.push_back(weight(rng) % 3 == 0 ? 0 : weight(rng));
        instance.values.push_back(value_choices[pick(rng)]);
    }
    return instance;
}

// An empty result means that some cell overflowed, and the tests then expect the solver to throw
// as well. There is one column more than the capacity because columns run from 0 to the capacity
// inclusive.
std::optional<std::vector<std::vector<long>>> full_table_or_overflow(const exact_instance& instance) {
    try {
        return full_table(instance.values, instance.weights, static_cast<std::size_t>(instance.capacity) + 1);
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
}

const long max_long = std::numeric_limits<long>::max();
const long min_long = std::numeric_limits<long>::min();

// Small values with ties, and values near the ends of the 64-bit range whose sums overflow or just fit.
const std::vector<std::vector<long>> value_sets{
    {0, 1, 2, 3, 5, -1, -4},
    {0, 7, max_long, max_long - 7, max_long / 2, max_long / 2 + 1, min_long, min_long + 3, -1},
};

using quorvil::dynamic_programming::detail::item_adder;

// One implementation of the step that adds an item to the row. add_item may only be called when
// available is true, since the processor might otherwise lack its instructions.
struct named_adder {
    const char* name;
    item_adder add_item;
    bool available;
};

void PrintTo(const named_adder& adder, std::ostream* out) {
    *out << adder.name;
}

class change_bit_rows : public testing::TestWithParam<named_adder> {};

TEST_P(change_bit_rows, match_the_full_table_cell_by_cell) {
    if (!GetParam().available) {
        GTEST_SKIP() << "this processor lacks " << GetParam().name;
    }
    std::mt19937_64 rng(23);
    for (const std::vector<long>& value_choices : value_sets) {
        for (int round = 0; round < 1500; ++round) {
            const exact_instance instance = random_instance(rng, value_choices);
            const auto columns = static_cast<std::size_t>(instance.capacity) + 1;
            const auto cells = full_table_or_overflow(instance);
            // fill_row works in place, so each round starts from a new row of zeros, the same as
            // row 0 of the table.
            std::vector<long> row(columns, 0);
            if (!cells) {
                EXPECT_THROW(quorvil::dynamic_programming::detail::fill_row(row, instance.values, instance.weights,
                                                                            GetParam().add_item),
                             std::overflow_error);
                continue;
            }
            const auto changes = quorvil::dynamic_programming::detail::fill_row(row, instance.values, instance.weights,
                                                                                GetParam().add_item);
            // Only the last row survives in place. The earlier ones are checked through the change
            // bits, which record where each item altered the row.
            ASSERT_EQ(row, cells->back());
            for (std::size_t i = 0; i < instance.weights.size(); ++i) {
                for (std::size_t j = 0; j < columns; ++j) {
                    // Item i turns table row i into row i + 1, because row 0 stands for no items.
                    ASSERT_EQ(changes.changed(i, j), (*cells)[i + 1][j] != (*cells)[i][j])
                        << "item " << i << ", capacity " << j;
                }
            }
        }
    }
}

// The portable version runs everywhere. The AVX2 entry exists only in x86-64 builds, and there the
// processor is asked at run time, so an older one skips the test. The builtin returns some nonzero
// int, hence the comparison with 0. The last argument names the tests after the kernel; such names
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(kernels, change_bit_rows,
                         testing::Values(named_adder{"portable",
                                                     quorvil::dynamic_programming::detail::add_item_portable, true}
#if defined(__x86_64__)
                                         ,
                                         named_adder{"avx2", quorvil::dynamic_programming::detail::add_item_avx2,
                                                     __builtin_cpu_supports("avx2") != 0}
#endif
                                         ),
                         [](const testing::TestParamInfo<named_adder>& info) { return std::string(info.param.name); });

TEST(exact_solver, gives_the_full_table_solution_and_overflow) {
    std::mt19937_64 rng(29);
    for (const std::vector<long>& value_choices : value_sets) {
        for (int round = 0; round < 1500; ++round) {
            const exact_instance instance = random_instance(rng, value_choices);
            const auto solve = [&] {
                return quorvil::dynamic_programming::knapsack(instance.capacity, instance.values, instance.weights);
            };
            const auto cells = full_table_or_overflow(instance);
            // Capacity 0 comes first because the solver then returns 0 and no items, whereas the
            // full table would count items of weight zero, or even overflow on them.
            if (instance.capacity == 0) {
                const auto [time, best, chosen] = solve();
                EXPECT_EQ(best, 0);
                EXPECT_TRUE(chosen.empty());
            } else if (!cells) {
                EXPECT_THROW(solve(), std::overflow_error);
            } else {
                const auto [time, best, chosen] = solve();
                EXPECT_EQ(std::pair(best, chosen), full_table_solution(*cells, instance.values, instance.weights));
            }
        }
    }
}

TEST(exact_solver, refuses_a_table_that_cannot_fit_before_allocating_it) {
    const std::vector<long> items(1000, 1);
    // A row of 2^40 + 1 longs takes about 2^43 bytes. That is a permitted length, so the failure
    // is one of memory.
    EXPECT_THROW(quorvil::dynamic_programming::knapsack(1L << 40, items, items), std::bad_alloc);
    // The maximum divided by 8 is 2^60 - 1, so a row has 2^60 columns and needs 2^63 bytes, more
    // than a vector may ever hold.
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

// Records what the solvers report to their observers: the items the walk back takes, the items greedy takes.
struct walk_observer : quorvil::dynamic_programming::no_observer {
    static inline std::vector<long> taken;
    // Called for items passed over as well, so take filters them. The list keeps the order of the
    // walk, highest index first, as the solver's own result does.
    static void walked(std::size_t item, std::size_t, bool take) {
        if (take) {
            taken.push_back(static_cast<long>(item));
        }
    }
};
struct greedy_observer : quorvil::greedy::no_observer {
    static inline std::vector<long> taken;
    // Items arrive from the best ratio down, and those that are not taken are reported too, so the
    // filter leaves the greedy selection in the order it was made.
    static void considered(const quorvil::greedy::knapsack_item& item, bool take, long) {
        if (take) {
            taken.push_back(item.index);
        }
    }
};

// Both solvers choose items 4, 3 and 1, of weight 0 + 3 + 4 = 7 and value 7 + 50 + 40 = 97. The 3
// units left are too few for item 2 or item 0.
TEST(observer, sees_the_items_each_solver_chooses) {
    const std::vector<long> values{10, 40, 30, 50, 7};
    const std::vector<long> weights{5, 4, 6, 3, 0};
    const auto [exact_time, exact_best, exact_items] =
        quorvil::dynamic_programming::knapsack<walk_observer>(10, values, weights);
    const auto [greedy_time, greedy_best, greedy_items] =
        quorvil::greedy::knapsack<greedy_observer>(10, values, weights);
    EXPECT_EQ(walk_observer::taken, exact_items);
    EXPECT_EQ(greedy_observer::taken, greedy_items);
    EXPECT_EQ(exact_best, 97);
}

}  // namespace
