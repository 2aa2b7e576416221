// Wall-clock durations in seconds, as the knapsack and sorting algorithms report them.
#pragma once

#include <chrono>

namespace quorvil::detail {

// The nanosecond difference divided by 1e9, so that every algorithm rounds its time the same way.
inline std::chrono::duration<double> seconds_between(std::chrono::system_clock::time_point start,
                                                     std::chrono::system_clock::time_point end) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return std::chrono::duration<double>(static_cast<double>(nanoseconds) / 1e9);
}

}  // namespace quorvil::detail
