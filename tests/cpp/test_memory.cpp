// Tests of the check that refuses storage larger than the memory available.
#include <gtest/gtest.h>

#include <chrono>

#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "quorvil/memory.hpp"

namespace {

using quorvil::detail::available_bytes_in_meminfo;

// The name becomes the suffix of the generated test's name, so each has to be unique and made of
// letters, digits and underscores. An empty available means that no figure can be drawn from the
// text.
struct meminfo_case {
    const char* name;
    const char* text;
    std::optional<unsigned long long> available;
};

// googletest finds this function by argument-dependent lookup and prints the case name on failure,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const meminfo_case& c, std::ostream* out) {
    *out << c.name;
}

class meminfo_texts : public testing::TestWithParam<meminfo_case> {};

TEST_P(meminfo_texts, give_mem_available_plus_free_swap_in_bytes) {
    EXPECT_EQ(available_bytes_in_meminfo(GetParam().text), GetParam().available);
}

// The typical case expects (24105820 + 1048576) kB = 25154396 kB, times 1024. A missing SwapFree
// counts as zero, while a missing or unreadable MemAvailable gives no result. In the last case
// 2^54 kB times 1024 is 2^64, one more than 64 bits hold, so the result stays at the maximum
// instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(
    cases, meminfo_texts,
    testing::Values(
        meminfo_case{"typical",
                     "MemTotal:       24683536 kB\nMemFree:        23149664 kB\nMemAvailable:   24105820 kB\n"
                     "Buffers:           27248 kB\nSwapTotal:       2097148 kB\nSwapFree:        1048576 kB\n",
                     (24105820ULL + 1048576ULL) * 1024},
        meminfo_case{"first_line_without_swap", "MemAvailable: 3 kB\nMemFree: 9 kB\n", 3 * 1024ULL},
        meminfo_case{"no_final_newline", "SwapFree: 1 kB\nMemAvailable:\t2 kB", 3 * 1024ULL},
        // only whole field names count: these lines name other fields
        meminfo_case{"similar_names", "XMemAvailable: 7 kB\nMemAvailable: 5 kB\nSwapFreeNot: 9 kB\n", 5 * 1024ULL},
        meminfo_case{"old_kernel", "MemTotal: 8 kB\nMemFree: 4 kB\nSwapFree: 2 kB\n", std::nullopt},
        meminfo_case{"unreadable_number", "MemAvailable: lots kB\n", std::nullopt},
        meminfo_case{"negative_number", "MemAvailable: -5 kB\n", std::nullopt}, meminfo_case{"empty", "", std::nullopt},
        meminfo_case{"beyond_64_bits", "MemAvailable: 18014398509481984 kB\n",
                     std::numeric_limits<unsigned long long>::max()}),
    [](const testing::TestParamInfo<meminfo_case>& info) { return std::string(info.param.name); });

TEST(memory_check, passes_what_fits_and_names_what_does_not) {
    EXPECT_NO_THROW(quorvil::detail::check_fits_in_memory(1000, 8, "a table of 1000 slots"));
    const std::regex refusal("a table of 2 x 3 cells needs more than the [0-9]+ bytes of memory available");
    const std::size_t huge = std::size_t{1} << 40;  // huge x huge bytes overflows 64 bits
    const unsigned long long most = std::numeric_limits<unsigned long long>::max();
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // two would have different types and the list could not be deduced.
    for (const auto check : {+[] { quorvil::detail::check_fits_in_memory(huge, huge, "a table of 2 x 3 cells"); },
                             +[] { quorvil::detail::check_bytes_fit_in_memory(most, "a table of 2 x 3 cells"); }}) {
        try {
            check();
            // Reached when the check returns normally. The failure is not fatal, so the loop still
            // tries the other check.
            ADD_FAILURE() << "not refused";
        } catch (const quorvil::detail::allocation_too_large& refused) {
            EXPECT_TRUE(std::regex_match(refused.what(), refusal)) << refused.what();
        }
    }
}

TEST(memory_check, trusts_a_recent_reading_only_far_below_it) {
    using std::chrono::milliseconds;
    // Times are passed in, so the test needs no sleeping. A reading of 1600 covers 1600 / 16 = 100
    // bytes at 99 ms, but neither 101 bytes nor an age of 100 ms.
    quorvil::detail::recent_reading recent;
    const std::chrono::steady_clock::time_point start{};
    EXPECT_FALSE(recent.covers(1, start)) << "nothing read yet";
    recent.record(1600, start);
    EXPECT_TRUE(recent.covers(100, start + milliseconds(99)));
    EXPECT_FALSE(recent.covers(101, start)) << "more than a sixteenth of the reading";
    EXPECT_FALSE(recent.covers(1, start + milliseconds(100))) << "a stale reading";
}

}  // namespace
