// Where the recording observers of the lab's trace module put the events of the run being traced.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "events.hpp"
#include "quorvil/memory.hpp"

namespace quorvil::lab {

// The most that CPython 3.12 on 64 bits takes for the objects of a trace, in bytes: each object is rounded up
// to 16 bytes, and sys.getsizeof counts the collector's header of a tuple or a list.
namespace most_bytes {
inline constexpr std::size_t slot = 8;            // a reference in a list made at its size
inline constexpr std::size_t appended_slot = 16;  // a reference in a list grown by appending, with its spare room
inline constexpr std::size_t number = 48;         // an int of up to 64 bits (36 bytes)
inline constexpr std::size_t list = 64;           // a list without its references (56 bytes)
// An event: its reference in the list of events, a tuple of up to five fields (80 bytes) and a new int in every
// field but the kind, whose string is shared by every event of that kind.
inline constexpr std::size_t event = appended_slot + 80 + 4 * number;
}  // namespace most_bytes

// An upper bound on a trace, worked out from the input before the run: its events, and the bytes that some
// events carry besides their fields (the knapsack's rows, the greedy order), which `carried` names.
struct trace_bound {
    explicit trace_bound(unsigned __int128 events, unsigned __int128 carried_bytes = 0, std::string carried = "")
        : events(events), carried_bytes(carried_bytes), carried(std::move(carried)) {}

    unsigned __int128 events;
    unsigned __int128 carried_bytes;
    std::string carried;

    unsigned __int128 bytes() const { return events * most_bytes::event + carried_bytes; }
};

inline std::string decimal(unsigned __int128 number) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
        number /= 10;
    } while (number != 0);
    return digits;
}

// The events of one traced run, as Python tuples appended in the order the engine calls its hooks. The
// observers' hooks are static, so the run being traced is found here; the interpreter lock serialises runs.
class recording {
  public:
    // Refuses, before anything is recorded, a trace whose bound does not fit in the memory available now: the
    // events are Python objects, and filling more than is available would end the interpreter.
    explicit recording(const trace_bound& bound) {
        // A hash function may itself start a trace while a table is being traced: its events would mix.
        if (current != nullptr) {
            throw std::runtime_error("a trace is already being recorded");
        }
        const std::string carrying = bound.carried.empty() ? "" : " carrying " + bound.carried;
        quorvil::detail::check_bytes_fit_in_memory(bound.bytes(), "a trace of up to " + decimal(bound.events) +
                                                                      " events" + carrying + " (" +
                                                                      decimal(bound.bytes()) + " bytes)");
        current = this;
    }
    ~recording() { current = nullptr; }
    recording(const recording&) = delete;
    recording& operator=(const recording&) = delete;

    pybind11::list events() const { return events_; }

    // An event of kind `Kind`, a value of a family's enum of events, with the fields that its table declares.
    template <auto Kind, typename... Fields>
    static void record(Fields&&... fields) {
        constexpr const auto& declared = kinds_of(Kind)[static_cast<std::size_t>(Kind)];
        static_assert(field_count(declared.name) > 0 && field_count(declared.fields) == sizeof...(Fields),
                      "an event carries the fields its kind declares");
        current->events_.append(
            pybind11::make_tuple(current->kind_named(declared.name), std::forward<Fields>(fields)...));
    }

    // The int of a position in the input (an index, a capacity), made once for the whole trace: the same positions
    // come back in event after event. Only for positions within the input, as the table keeps a place for every
    // position up to the largest asked for.
    static pybind11::object position(std::size_t k) {
        std::vector<pybind11::object>& made = current->positions_;
        if (k >= made.size()) {
            made.resize(k + 1);
        }
        if (!made[k]) {
            made[k] = pybind11::int_(k);
        }
        return made[k];
    }

    // The event recorded last, which the caller knows there is.
    static pybind11::tuple last_event() {
        const pybind11::list& events = current->events_;
        return pybind11::reinterpret_borrow<pybind11::tuple>(
            PyList_GET_ITEM(events.ptr(), PyList_GET_SIZE(events.ptr()) - 1));
    }

  private:
    // One string per kind for the whole trace: a string made for every event would cost more than its tuple.
    // The kinds are the names of the families' tables, a handful, so they are found by address.
    const pybind11::str& kind_named(const char* kind) {
        for (const auto& [literal, name] : kinds_) {
            if (literal == kind) {
                return name;
            }
        }
        return kinds_.emplace_back(kind, pybind11::str(kind)).second;
    }

    static inline recording* current = nullptr;
    pybind11::list events_;
    std::vector<std::pair<const char*, pybind11::str>> kinds_;
    std::vector<pybind11::object> positions_;
};

}  // namespace quorvil::lab
