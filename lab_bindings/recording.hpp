// Where the recording observers of the lab's trace module put the events of the run being traced.
#pragma once

#include <stdexcept>
#include <utility>

#include <pybind11/pybind11.h>

namespace quorvil::lab {

// The events of one traced run, as Python tuples appended in the order the engine calls its hooks. The
// observers' hooks are static, so the run being traced is found here; the interpreter lock serialises runs.
class recording {
  public:
    recording() {
        // A hash function may itself start a trace while a table is being traced: its events would mix.
        if (current != nullptr) {
            throw std::runtime_error("a trace is already being recorded");
        }
        current = &events_;
    }
    ~recording() { current = nullptr; }
    recording(const recording&) = delete;
    recording& operator=(const recording&) = delete;

    pybind11::list events() const { return events_; }

    template <typename... Fields>
    static void record(const char* kind, Fields&&... fields) {
        current->append(pybind11::make_tuple(kind, std::forward<Fields>(fields)...));
    }

  private:
    static inline pybind11::list* current = nullptr;
    pybind11::list events_;
};

}  // namespace quorvil::lab
