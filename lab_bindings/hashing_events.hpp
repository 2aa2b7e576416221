// The events of a hash table trace: each operation's events lie between its "begin" and its "end".
#pragma once

#include <array>
#include <cstddef>

#include "events.hpp"

namespace quorvil::lab::hashing_events {

enum class kind : std::size_t { begin, hash, probe, compare, store, remove, end };

inline constexpr std::array kinds{
    event_kind<kind>{kind::begin, "begin", "operation key"},
    event_kind<kind>{kind::hash, "hash", "key value"},
    event_kind<kind>{kind::probe, "probe", "slot state"},
    event_kind<kind>{kind::compare, "compare", "bucket depth stored"},
    event_kind<kind>{kind::store, "store", "slot"},
    event_kind<kind>{kind::remove, "remove", "slot depth"},
    event_kind<kind>{kind::end, "end", "succeeded count"},
};
static_assert(in_enum_order(kinds));

constexpr const auto& kinds_of(kind) {
    return kinds;
}

}  // namespace quorvil::lab::hashing_events
