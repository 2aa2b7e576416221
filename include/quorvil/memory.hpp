// Refuses, before allocating, storage that cannot fit in the memory this machine has available now.
#pragma once

#include <charconv>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvil::detail {

// A std::bad_alloc that says what did not fit, so that Python's MemoryError explains itself.
class allocation_too_large : public std::bad_alloc {
  public:
    explicit allocation_too_large(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// The number on the line "<field>: <number> kB" of /proc/meminfo's text, if there is such a line.
inline std::optional<unsigned long long> meminfo_kib(const std::string& meminfo, const std::string& field) {
    const std::string lines = "\n" + meminfo;
    const std::size_t label = lines.find("\n" + field + ":");
    if (label == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t number = lines.find_first_not_of(" \t", label + field.size() + 2);
    unsigned long long kib = 0;
    const char* const text_end = lines.data() + lines.size();
    if (number == std::string::npos || std::from_chars(lines.data() + number, text_end, kib).ec != std::errc()) {
        return std::nullopt;
    }
    return kib;
}

// What the kernel can hand out without killing anything: MemAvailable (free memory plus what it can
// reclaim) and the free swap. Without MemAvailable (kernels before 3.14) there is no estimate.
inline std::optional<unsigned long long> available_bytes_in_meminfo(const std::string& meminfo) {
    const std::optional<unsigned long long> available = meminfo_kib(meminfo, "MemAvailable");
    if (!available) {
        return std::nullopt;
    }
    const unsigned long long kib = *available + meminfo_kib(meminfo, "SwapFree").value_or(0);
    unsigned long long bytes = 0;
    return __builtin_mul_overflow(kib, 1024ULL, &bytes) ? std::numeric_limits<unsigned long long>::max() : bytes;
}

inline unsigned long long physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) {
        return std::numeric_limits<unsigned long long>::max();  // unknown: leave it to the allocator
    }
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
}

// Read afresh, not cached at start-up: what is available changes while the interpreter runs. Where /proc/meminfo
// gives no estimate, the machine's physical memory bounds the request instead.
inline unsigned long long available_memory_bytes() {
    std::ifstream file("/proc/meminfo");
    const std::string meminfo{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return available_bytes_in_meminfo(meminfo).value_or(physical_memory_bytes());
}

// The last reading of what was available, and when. Reading /proc/meminfo takes some 30 µs, ten times what a
// small knapsack takes to solve, so a request far below a recent reading is let through on it: for it not to
// fit, what is available would have had to shrink sixteenfold within a tenth of a second. Anything else is
// read afresh, so a refusal always names what is available now.
class recent_reading {
  public:
    static constexpr std::chrono::milliseconds fresh_for{100};
    static constexpr unsigned share = 16;

    bool covers(unsigned __int128 bytes, std::chrono::steady_clock::time_point now) const {
        return read_ && now - at_ < fresh_for && bytes <= available_ / share;
    }

    void record(unsigned long long available, std::chrono::steady_clock::time_point now) {
        available_ = available;
        at_ = now;
        read_ = true;
    }

  private:
    unsigned long long available_ = 0;
    std::chrono::steady_clock::time_point at_{};
    bool read_ = false;
};

// Linux overcommits: storage larger than what is available is handed out, and the interpreter is
// killed while it is filled. `what` names the storage in the message, e.g. "a table of 10 x 20 cells".
inline void check_bytes_fit_in_memory(unsigned __int128 bytes, const std::string& what) {
    thread_local recent_reading recent;
    const auto now = std::chrono::steady_clock::now();
    if (recent.covers(bytes, now)) {
        return;
    }
    const unsigned long long available = available_memory_bytes();
    recent.record(available, now);
    if (bytes > available) {
        throw allocation_too_large(what + " needs more than the " + std::to_string(available) +
                                   " bytes of memory available");
    }
}

inline void check_fits_in_memory(std::size_t count, std::size_t bytes_each, const std::string& what) {
    check_bytes_fit_in_memory(static_cast<unsigned __int128>(count) * bytes_each, what);
}

}  // namespace quorvil::detail
