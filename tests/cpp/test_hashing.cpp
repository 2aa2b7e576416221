/*
 * Checks the flags and counts that two hash tables return, and how the tables behave when full, of
 * size zero, too large, or given a hash function that throws. Each operation returns a nested
 * result from which counted() picks the flag and the count, so one comparison covers both. Tests
 * that count hash calls or make one fail build the table on a function from hash_spy and reset its
 * counter between steps. The typed tests run one body on both table types, and the last test
 * compares the returned counts with those gathered by an observer.
 */
#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "quorvil/hashing.hpp"

namespace {

using quorvil::hashing::operation_result;
using hash_function = std::function<unsigned long(int)>;
using open_table = quorvil::hashing::open_addressing_hash_table<int, hash_function>;
using chained_table = quorvil::hashing::separate_chaining_hash_table<int, hash_function>;

// With a 64-bit unsigned long this is 2^64 - 1, so adding 1 to it in the same type wraps to 0.
constexpr unsigned long top_hash = std::numeric_limits<unsigned long>::max();

// The flag and the count of a result; the time is only checked elsewhere for being measured at all.
std::pair<bool, std::size_t> counted(const operation_result& result) {
    return {result.first, result.second.second};
}

// A hash function that counts its calls and can be told to throw on one of them.
struct hash_spy {
    std::function<unsigned long(int)> values = [](int key) { return static_cast<unsigned long>(key); };
    int calls = 0;
    // Number of the call that throws, counted from the last reset of calls. With 0 no call throws,
    // because calls is already at least 1 when the two are compared.
    int throw_on_call = 0;

    // The returned function holds a pointer to this spy, so the spy must stay in place and outlive
    // the tables that use it. Copies of the function, including those inside copied tables, count
    // in the same spy.
    hash_function function() {
        return [this](int key) {
            if (++calls == throw_on_call) {
                throw std::runtime_error("hash failed");
            }
            return values(key);
        };
    }
};

TEST(OpenAddressing, LinearProbingPassesOverDeletedSlotsAndReusesThem) {
    hash_spy spy;
    open_table table(5, spy.function());
    EXPECT_EQ(counted(table.search(0)), std::make_pair(false, std::size_t{1}));
    // Keys 1, 6 and 11 all leave remainder 1 modulo 5, so they settle in slots 1, 2 and 3 after
    // one, two and three probes.
    for (std::size_t probes : {1, 2, 3}) {
        spy.calls = 0;
        EXPECT_EQ(counted(table.insert(1 + 5 * static_cast<int>(probes - 1))), std::make_pair(true, probes));
        EXPECT_EQ(spy.calls, static_cast<int>(probes));  // one hash call per probe
    }
    EXPECT_EQ(counted(table.search(11)), std::make_pair(true, std::size_t{3}));
    // Slot 2 becomes deleted, not empty. If it counted as empty, the next search for 11 would stop
    // there and miss the key in slot 3.
    EXPECT_EQ(counted(table.remove(6)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.search(11)), std::make_pair(true, std::size_t{3}));
    // 16 also starts at slot 1. It passes the deleted slot 2 and the occupied slot 3 and ends at
    // the empty slot 4, which makes four probes.
    EXPECT_EQ(counted(table.search(16)), std::make_pair(false, std::size_t{4}));
    EXPECT_EQ(counted(table.remove(6)), std::make_pair(false, std::size_t{4}));
    // The key goes into the deleted slot 2, not into the empty slot 4 further on.
    EXPECT_EQ(counted(table.insert(16)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.search(16)), std::make_pair(true, std::size_t{2}));
}

TEST(OpenAddressing, DuplicatesAreStoredTwiceAndRemovedOneAtATime) {
    hash_spy spy;
    open_table table(5, spy.function());
    EXPECT_EQ(counted(table.insert(3)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.insert(3)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.remove(3)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.search(3)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.remove(3)), std::make_pair(true, std::size_t{2}));
    // Slots 3 and 4 are both deleted now, so the search passes them, wraps round to slot 0 and
    // ends there because it is empty.
    EXPECT_EQ(counted(table.search(3)), std::make_pair(false, std::size_t{3}));
}

TEST(OpenAddressing, FullTableRefusesAfterSizeProbes) {
    hash_spy spy;
    open_table table(3, spy.function());
    for (int key : {0, 1, 2}) {
        table.insert(key);
    }
    spy.calls = 0;
    // 7 starts at slot 1 and looks at slots 1, 2 and 0. No empty slot ends the probing, so the
    // table size has to.
    EXPECT_EQ(counted(table.insert(7)), std::make_pair(false, std::size_t{3}));
    EXPECT_EQ(spy.calls, 3);
    EXPECT_EQ(counted(table.search(7)), std::make_pair(false, std::size_t{3}));
    EXPECT_EQ(counted(table.remove(7)), std::make_pair(false, std::size_t{3}));
}

// 2^64 - 1 is 0 modulo 3 and modulo 5, and probe i examines slot i although 2^64 - 1 + i passes 2^64:
// every slot is reached, so the table fills up.
TEST(OpenAddressing, HashValuesNear2To64ReachEverySlot) {
    for (std::size_t size : {3, 5}) {
        open_table table(size, [](int) { return top_hash; });
        for (std::size_t probes = 1; probes <= size; ++probes) {
            // If the sum wrapped at 2^64, probe 1 would land on slot 0 again. With size 3 the
            // probes would see slots 0, 0 and 1, and the third key would be refused although slot
            // 2 is free.
            EXPECT_EQ(counted(table.insert(static_cast<int>(probes))), std::make_pair(true, probes));
        }
        EXPECT_EQ(counted(table.insert(9)), std::make_pair(false, size));
        EXPECT_EQ(counted(table.search(9)), std::make_pair(false, size));
        EXPECT_EQ(counted(table.search(static_cast<int>(size))), std::make_pair(true, size));
    }
}

TEST(SeparateChaining, NewKeysGoToTheFrontOfTheirChain) {
    hash_spy spy;
    chained_table table(5, spy.function());
    EXPECT_EQ(counted(table.search(3)), std::make_pair(false, std::size_t{0}));
    for (std::size_t length : {0, 1, 2}) {
        // The new key is compared with the whole chain before it is added, so the count is the
        // chain's length before the insertion.
        EXPECT_EQ(counted(table.insert(1 + 5 * static_cast<int>(length))), std::make_pair(true, length));
    }
    EXPECT_EQ(counted(table.search(1)), std::make_pair(true, std::size_t{3}));
    EXPECT_EQ(counted(table.search(11)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.search(16)), std::make_pair(false, std::size_t{3}));
    EXPECT_EQ(counted(table.insert(6)), std::make_pair(false, std::size_t{2}));  // refused, not stored twice
    EXPECT_EQ(counted(table.remove(6)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.search(1)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.remove(6)), std::make_pair(false, std::size_t{2}));
    // The chain is 11, 1 here. Both keys are compared, then 6 goes in front of them, which is why
    // the next search finds it with one comparison.
    EXPECT_EQ(counted(table.insert(6)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.search(6)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(spy.calls, 13);  // one hash call per operation, whatever the chain length
}

TEST(SeparateChaining, RemovingTheFirstKeyOfAChainBringsTheNextForward) {
    chained_table table(5, [](int key) { return static_cast<unsigned long>(key); });
    for (int key : {1, 6, 11}) {
        table.insert(key);  // the chain is 11, 6, 1
    }
    EXPECT_EQ(counted(table.remove(11)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.search(6)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.search(1)), std::make_pair(true, std::size_t{2}));
    EXPECT_EQ(counted(table.remove(6)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.remove(1)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.search(1)), std::make_pair(false, std::size_t{0}));  // an empty bucket again
    EXPECT_EQ(counted(table.insert(16)), std::make_pair(true, std::size_t{0}));
    EXPECT_EQ(counted(table.insert(21)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.search(16)), std::make_pair(true, std::size_t{2}));
}

TEST(SeparateChaining, LargeHashValuesShareChainsByRemainder) {
    chained_table table(7, [](int key) { return top_hash - static_cast<unsigned long>(key); });
    // 2^64 - 1 leaves remainder 1 modulo 7, so keys 0 and 7 both fall in bucket 1 and the second
    // is compared with the first. Key 1 hashes to 2^64 - 2 and falls in bucket 0, still empty.
    EXPECT_EQ(counted(table.insert(0)), std::make_pair(true, std::size_t{0}));
    EXPECT_EQ(counted(table.insert(7)), std::make_pair(true, std::size_t{1}));
    EXPECT_EQ(counted(table.insert(1)), std::make_pair(true, std::size_t{0}));
}

template <typename Table>
class BothTables : public ::testing::Test {};
using table_types = ::testing::Types<open_table, chained_table>;
// Short names in test output instead of the tables' full C++ types.
struct table_name {
    template <typename Table>
    static std::string GetName(int) {
        return std::is_same_v<Table, open_table> ? "open_addressing" : "separate_chaining";
    }
};
TYPED_TEST_SUITE(BothTables, table_types, table_name);

TYPED_TEST(BothTables, SizeZeroFindsNothingAndNeverHashes) {
    TypeParam table(0, hash_function());  // calling this empty function would throw
    // Braced initializers are evaluated from left to right, so the last insertion runs after the
    // other three operations.
    for (const operation_result& result : {table.insert(1), table.search(1), table.remove(1), table.insert(1)}) {
        EXPECT_EQ(counted(result), std::make_pair(false, std::size_t{0}));
    }
}

TYPED_TEST(BothTables, EmptyHashFunctionThrowsOnEveryOperation) {
    TypeParam table(1, hash_function());
    EXPECT_THROW(table.insert(1), std::bad_function_call);
    EXPECT_THROW(table.search(1), std::bad_function_call);
    EXPECT_THROW(table.remove(1), std::bad_function_call);
}

TYPED_TEST(BothTables, TooManySlotsIsALengthErrorAndMoreThanMemoryIsBadAlloc) {
    EXPECT_THROW(TypeParam(std::numeric_limits<std::size_t>::max(), hash_function()), std::length_error);
    EXPECT_THROW(TypeParam(std::size_t{1} << 62, hash_function()), std::length_error);  // 2^64 bytes or more
    // 2^50 slots are still a permitted length, so the request gets as far as the allocation and
    // fails there.
    EXPECT_THROW(TypeParam(std::size_t{1} << 50, hash_function()), std::bad_alloc);
}

// Each operation fails on the last hash call it would make, right before it would change the table;
// a twin table that sees only the successful operations tells how many calls that is.
TYPED_TEST(BothTables, FailingHashCallLeavesTheTableUnchanged) {
    hash_spy spy;
    TypeParam table(5, spy.function());
    hash_spy twin_spy;
    TypeParam twin(5, twin_spy.function());
    for (int key : {1, 6}) {
        table.insert(key);
        twin.insert(key);
    }
    const std::function<operation_result(TypeParam&)> operations[] = {
        [](TypeParam& t) { return t.insert(11); },
        [](TypeParam& t) { return t.remove(6); },
        [](TypeParam& t) { return t.insert(1); },
    };
    for (const auto& operation : operations) {
        twin_spy.calls = 0;
        // The trial runs on a copy so that the twin keeps just the keys 1 and 6. The copy's hash
        // function still points to twin_spy, which therefore counts the calls.
        TypeParam copy = twin;
        operation(copy);
        spy.calls = 0;
        // In the open table, inserting 11 probes slots 1, 2 and 3, so the third call throws. The
        // chained table hashes once per operation, so there the first call does.
        spy.throw_on_call = twin_spy.calls;
        EXPECT_THROW(operation(table), std::runtime_error);
    }
    spy.throw_on_call = 0;
    for (int key : {1, 6, 11, 16}) {
        EXPECT_EQ(counted(table.search(key)), counted(twin.search(key)));
    }
}
// Counts what a table reports to its observer.
struct counting_observer : quorvil::hashing::no_observer {
    // The hooks are static and the tables take the observer as a type, so the counters are static
    // too and shared by both tables.
    static inline std::size_t probes = 0;
    static inline std::size_t compared_keys = 0;
    static void probed(std::size_t, quorvil::hashing::slot_state) { ++probes; }
    template <typename Key>
    static void compared(std::size_t, std::size_t, const Key&) {
        ++compared_keys;
    }
};

TEST(observer, sees_as_many_slots_or_keys_as_each_operation_counts) {
    // Keys 1, 5, 9 and 13 all hash to 1. In the open table the search for 13 passes slots 1 to 3
    // and ends at slot 4, four probes; in the chained one it compares three keys.
    const auto hash = [](int key) { return static_cast<unsigned long>(key) % 4; };  // long clusters and chains
    quorvil::hashing::open_addressing_hash_table<int, decltype(hash), counting_observer> open(13, hash);
    quorvil::hashing::separate_chaining_hash_table<int, decltype(hash), counting_observer> chained(5, hash);
    const std::pair<char, int> operations[] = {{'i', 1}, {'i', 5}, {'i', 9}, {'s', 9}, {'s', 13}, {'r', 5},
                                               {'s', 9}, {'i', 5}, {'r', 2}, {'s', 1}, {'i', 13}};
    for (const auto& [operation, key] : operations) {
        // The init captures copy the structured bindings, which a C++17 lambda cannot capture
        // directly.
        const auto run = [&, operation = operation, key = key](auto& table) {
            return operation == 'i' ? table.insert(key) : operation == 's' ? table.search(key) : table.remove(key);
        };
        // Both counters start from zero for each operation, since the returned counts cover a
        // single operation.
        counting_observer::probes = counting_observer::compared_keys = 0;
        // EXPECT_EQ binds its arguments by reference, so the counter is read after run has
        // returned, whichever argument is evaluated first.
        EXPECT_EQ(run(open).second.second, counting_observer::probes) << operation << key;
        EXPECT_EQ(run(chained).second.second, counting_observer::compared_keys) << operation << key;
    }
}

}  // namespace
