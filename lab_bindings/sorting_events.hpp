// The events of a quicksort trace.
#pragma once

#include <array>
#include <cstddef>

#include "events.hpp"

namespace quorvil::lab::sorting_events {

// Pairs each quicksort event with its name and fields at the index equal to its enum value, so
// recording::record can check field counts at compile time.
enum class kind : std::size_t { candidates, pivot, compare, place, swap };

inline constexpr std::array kinds{
    event_kind<kind>{kind::candidates, "candidates", "first second third"},
    event_kind<kind>{kind::pivot, "pivot", "start end position value"},
    event_kind<kind>{kind::compare, "compare", "scan position precedes"},
    event_kind<kind>{kind::place, "place", "position final"},
    event_kind<kind>{kind::swap, "swap", "first second"},
};
static_assert(in_enum_order(kinds));

// Found by argument-dependent lookup from recording::record: the argument's type picks this
// family's table, its value is unused.
constexpr const auto& kinds_of(kind) {
    return kinds;
}

}  // namespace quorvil::lab::sorting_events
