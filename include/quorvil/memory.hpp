// Refuses, before allocating, storage that cannot fit in this machine's physical memory.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>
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

inline unsigned long long physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) {
        return std::numeric_limits<unsigned long long>::max();  // unknown: leave it to the allocator
    }
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
}

// Linux overcommits: storage larger than the machine is handed out, and the interpreter is killed
// while it is filled. `what` names the storage in the message, e.g. "a table of 10 x 20 cells".
inline void check_fits_in_memory(std::size_t count, std::size_t bytes_each, const std::string& what) {
    unsigned long long bytes = 0;
    const bool overflows = __builtin_mul_overflow(count, bytes_each, &bytes);
    const unsigned long long available = physical_memory_bytes();
    if (overflows || bytes > available) {
        throw allocation_too_large(what + " needs more than the " + std::to_string(available) +
                                   " bytes of memory this machine has");
    }
}

}  // namespace quorvil::detail
