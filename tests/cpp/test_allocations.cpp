// The count of what code allocates during a call, by the trace module's operator new and delete.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocations.hpp"

namespace {

using quorvil::lab::counted_allocations;

// Both vectors of the inner block are live together, so the peak reaches 1000 + 500 = 1500 bytes.
// They are freed at its closing brace, and the later 1200 bytes are held alone, below that peak.
TEST(CountedAllocations, PeakIsTheMostHeldAtOnce) {
    const counted_allocations count;
    {
        std::vector<char> first(1000);
        std::vector<char> second(500);
    }
    std::vector<char> third(1200);
    EXPECT_EQ(count.peak_bytes(), 1500U);
}

TEST(CountedAllocations, WhatWasHeldBeforeCountsForNothingFreedOrNot) {
    // The vector object and its 4000-byte buffer are both allocated before the count starts, so
    // freeing them must leave the total at zero, not below it.
    auto before = std::make_unique<std::vector<char>>(4000);
    const counted_allocations count;
    before.reset();  // freed during the count: it never lowers what the count saw
    std::vector<char> during(100);
    EXPECT_EQ(count.peak_bytes(), 100U);
}

TEST(CountedAllocations, ArraysAndNothrowFormsAreCounted) {
    const counted_allocations count;
    // With a four-byte int, the array form holds 40 bytes and the nothrow form 4, both live at the
    // check: a peak of 44.
    std::unique_ptr<int[]> array(new int[10]);
    std::unique_ptr<int> single(new (std::nothrow) int(3));
    EXPECT_EQ(count.peak_bytes(), 10 * sizeof(int) + sizeof(int));
}

TEST(CountedAllocations, AllocationsOutsideACountAreNotCounted) {
    {
        const counted_allocations first;
    }
    std::vector<char> between(5000);
    const counted_allocations second;
    EXPECT_EQ(second.peak_bytes(), 0U);
}

TEST(CountedAllocations, OneCountAtATimeAndNoneLeftRunningByAnError) {
    const auto counted_then_throw = [] {
        const counted_allocations count;
        const std::vector<char> held(64);
        throw std::runtime_error("stopped");
    };
    // Unwinding destroys the count inside the lambda, which is what lets the next one start.
    EXPECT_THROW(counted_then_throw(), std::runtime_error);
    {
        const counted_allocations count;  // refused if the first one were still running
        const std::vector<char> held(64);
        EXPECT_EQ(count.peak_bytes(), 64U);
    }
    const counted_allocations count;
    EXPECT_THROW(counted_allocations(), std::runtime_error);
}

TEST(CountedAllocations, ManyLiveAllocationsAreEachSubtractedOnce) {
    const counted_allocations count;
    std::vector<std::unique_ptr<long>> many;
    // Reserving keeps the pointers in one buffer; growth would hold an old and a new buffer
    // together and raise the peak.
    many.reserve(10000);
    for (int k = 0; k < 10000; ++k) {
        many.push_back(std::make_unique<long>(k));
    }
    const std::size_t held = count.peak_bytes();
    EXPECT_EQ(held, 10000 * sizeof(void*) + 10000 * sizeof(long));
    for (int k = 0; k < 10000; k += 2) {
        many[k].reset();
    }
    // With an eight-byte long, the loop above freed 5000 * 8 = 40000 bytes, and this asks for the
    // same amount.
    std::vector<char> more(10000 / 2 * sizeof(long));  // fits in what was freed: no new peak
    EXPECT_EQ(count.peak_bytes(), held);
}

}  // namespace
