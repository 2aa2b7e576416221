// The memory that quorvil's engines allocate in one call, counted as the observers count their work: this module
// replaces operator new and delete for its own code alone (its link keeps them local), so the engines built here
// allocate through a count and quorvil's module is untouched.
#pragma once

#include <cstddef>

namespace quorvil::lab {

// Counts, while it lives, the bytes that this module's code asks operator new for on this thread, less what it
// gives back of them: the peak is the most the code held at any moment since it began. Memory allocated before
// it began, or by code outside this module (the C++ library's own string code), is left out, freed or not.
class counted_allocations {
  public:
    counted_allocations();
    ~counted_allocations();
    counted_allocations(const counted_allocations&) = delete;
    counted_allocations& operator=(const counted_allocations&) = delete;

    std::size_t peak_bytes() const;
};

}  // namespace quorvil::lab
