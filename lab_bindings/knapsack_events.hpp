// The events of both knapsack solvers: the exact one's rows and walk back, the greedy one's order and choices.
#pragma once

#include <array>
#include <cstddef>

#include "events.hpp"

namespace quorvil::lab::knapsack_events {

enum class kind : std::size_t { item, walk, order, consider };

inline constexpr std::array kinds{
    event_kind<kind>{kind::item, "item", "item row raised"},
    event_kind<kind>{kind::walk, "walk", "item capacity taken"},
    event_kind<kind>{kind::order, "order", "items"},
    event_kind<kind>{kind::consider, "consider", "item taken room"},
};
static_assert(in_enum_order(kinds));

constexpr const auto& kinds_of(kind) {
    return kinds;
}

// Where an "item" event carries its row, which the next item's row shares its unchanged cells with.
inline constexpr std::size_t row_field = 2;

}  // namespace quorvil::lab::knapsack_events
