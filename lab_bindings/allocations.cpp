// The operator new and delete of this module's code (see allocations.hpp). Each hands the request on to the
// definition the process would otherwise use, found after this module, so that memory is allocated and freed
// exactly as it would be without the count (a sanitizer's checks included); while a count runs on the thread,
// each allocation is also recorded by address with its size, and each recorded one subtracted when freed.
#include "allocations.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

// The allocations a count has seen and not yet seen freed, by address: linear probing in storage from calloc, so
// that keeping the record allocates nothing through the count itself.
class live_allocations {
  public:
    void add(void* address, std::size_t bytes) {
        if (2 * (used_ + 1) > capacity_) {
            grow();
        }
        std::size_t slot = home(address);
        while (entries_[slot].address != nullptr) {
            slot = (slot + 1) & (capacity_ - 1);
        }
        entries_[slot] = {address, bytes};
        ++used_;
    }

    // The bytes recorded for `address`, which is forgotten; 0 for an address that was never recorded.
    std::size_t remove(void* address) {
        if (used_ == 0) {
            return 0;
        }
        std::size_t slot = home(address);
        while (entries_[slot].address != address) {
            if (entries_[slot].address == nullptr) {
                return 0;
            }
            slot = (slot + 1) & (capacity_ - 1);
        }
        const std::size_t bytes = entries_[slot].bytes;
        // Closes the gap: a later entry moves back into it unless its home lies cyclically in (gap, later].
        for (std::size_t later = (slot + 1) & (capacity_ - 1); entries_[later].address != nullptr;
             later = (later + 1) & (capacity_ - 1)) {
            const std::size_t wanted = home(entries_[later].address);
            const bool reachable = slot <= later ? slot < wanted && wanted <= later : slot < wanted || wanted <= later;
            if (!reachable) {
                entries_[slot] = entries_[later];
                slot = later;
            }
        }
        entries_[slot] = {nullptr, 0};
        --used_;
        return bytes;
    }

    void clear() {
        std::free(entries_);
        entries_ = nullptr;
        capacity_ = used_ = 0;
    }

  private:
    struct entry {
        void* address;
        std::size_t bytes;
    };

    // Fibonacci hashing of the address without its low bits, which alignment leaves at zero.
    std::size_t home(void* address) const {
        const auto mixed = (reinterpret_cast<std::uintptr_t>(address) >> 4) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(mixed >> (64 - bits_));
    }

    void grow() {
        entry* const old = entries_;
        const std::size_t old_capacity = capacity_;
        bits_ = capacity_ == 0 ? 6 : bits_ + 1;
        capacity_ = std::size_t{1} << bits_;
        entries_ = static_cast<entry*>(std::calloc(capacity_, sizeof(entry)));
        if (entries_ == nullptr) {
            throw std::bad_alloc();
        }
        used_ = 0;
        for (std::size_t k = 0; k < old_capacity; ++k) {
            if (old[k].address != nullptr) {
                add(old[k].address, old[k].bytes);
            }
        }
        std::free(old);
    }

    entry* entries_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    unsigned bits_ = 0;
};

// Trivially destructible, so that a thread's end runs nothing of it: a count frees its record when it ends.
struct tally {
    live_allocations live;
    std::size_t current = 0;
    std::size_t peak = 0;
    bool counting = false;
};

thread_local tally this_thread;

template <typename Function>
Function next_definition(const char* symbol) {
    void* found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr) {
        std::abort();  // no C++ runtime loaded after this module: nothing could have allocated
    }
    return reinterpret_cast<Function>(found);
}

using allocator = void* (*)(std::size_t);
using releaser = void (*)(void*);

void* counted(void* address, std::size_t bytes) {
    tally& mine = this_thread;
    if (mine.counting) {
        mine.live.add(address, bytes);
        mine.current += bytes;
        mine.peak = mine.current > mine.peak ? mine.current : mine.peak;
    }
    return address;
}

void uncounted(void* address) {
    tally& mine = this_thread;
    if (mine.counting && address != nullptr) {
        mine.current -= mine.live.remove(address);
    }
}

}  // namespace

void* operator new(std::size_t bytes) {
    static const allocator next = next_definition<allocator>("_Znwm");
    return counted(next(bytes), bytes);
}

// The C++ library's array form may call the scalar one, which is this module's own where a program, not a module,
// defines it: the count pauses meanwhile, so that the array is counted once.
void* operator new[](std::size_t bytes) {
    static const allocator next = next_definition<allocator>("_Znam");
    tally& mine = this_thread;
    const bool counting = mine.counting;
    mine.counting = false;
    void* const address = next(bytes);
    mine.counting = counting;
    return counted(address, bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return operator new[](bytes);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* address) noexcept {
    static const releaser next = next_definition<releaser>("_ZdlPv");
    uncounted(address);
    next(address);
}

void operator delete[](void* address) noexcept {
    static const releaser next = next_definition<releaser>("_ZdaPv");
    uncounted(address);
    next(address);
}

void operator delete(void* address, std::size_t) noexcept {
    operator delete(address);
}
void operator delete[](void* address, std::size_t) noexcept {
    operator delete[](address);
}
void operator delete(void* address, const std::nothrow_t&) noexcept {
    operator delete(address);
}
void operator delete[](void* address, const std::nothrow_t&) noexcept {
    operator delete[](address);
}

namespace quorvil::lab {

counted_allocations::counted_allocations() {
    tally& mine = this_thread;
    if (mine.counting) {
        throw std::runtime_error("the allocations of a call are already being counted");
    }
    mine.current = mine.peak = 0;
    mine.counting = true;
}

counted_allocations::~counted_allocations() {
    tally& mine = this_thread;
    mine.counting = false;
    mine.live.clear();
}

std::size_t counted_allocations::peak_bytes() const {
    return this_thread.peak;
}

}  // namespace quorvil::lab
