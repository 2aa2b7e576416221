// The events of Kruskal's and Prim's spanning trees.
#pragma once

#include <array>
#include <cstddef>

#include "events.hpp"

namespace quorvil::lab::graph_events {

// Each value, 0 to 8, is also the kind's row in `kinds`, so a new kind takes the same position in
// both.
enum class kind : std::size_t { compare, examine, pass_over, find, join, reject, root, take, improve };

// A single space separates fields, since field_count counts spaces: "u v weight" gives 3, "" gives
// 0.
inline constexpr std::array kinds{
    event_kind<kind>{kind::compare, "compare", ""},
    event_kind<kind>{kind::examine, "examine", "u v weight"},
    event_kind<kind>{kind::pass_over, "pass over", "u weight"},
    event_kind<kind>{kind::find, "find", "vertex root"},
    event_kind<kind>{kind::join, "join", "first second"},
    event_kind<kind>{kind::reject, "reject", "u v weight"},
    event_kind<kind>{kind::root, "root", "vertex"},
    event_kind<kind>{kind::take, "take", "vertex"},
    event_kind<kind>{kind::improve, "improve", "vertex weight source"},
};
// With join and reject swapped, row 4 would hold kind 5 and the build would stop here.
static_assert(in_enum_order(kinds));

// Only the argument's type matters: argument-dependent lookup finds this family's table from a
// kind alone.
constexpr const auto& kinds_of(kind) {
    return kinds;
}

}  // namespace quorvil::lab::graph_events
