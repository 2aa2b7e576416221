// Traces of a sequence of operations on either hash table, with a Python hash function.
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quorvil/hashing.hpp"
#include "recording.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;
using hash_function = std::function<unsigned long(int)>;

struct recording_observer {
    static void hashed(int key, unsigned long value) { recording::record("hash", key, value); }
    static void probed(std::size_t index, hashing::slot_state state) {
        recording::record("probe", index, static_cast<int>(state));
    }
    static void compared(std::size_t index, std::size_t depth, int stored) {
        recording::record("compare", index, depth, stored);
    }
    static void stored(std::size_t index) { recording::record("store", index); }
    static void removed(std::size_t index, std::size_t depth) { recording::record("remove", index, depth); }
};

// Runs the operations ("insert", "search" or "remove", key) in turn; each one's events lie between a
// "begin" event and an "end" event that carries the table's result: whether it succeeded and its count.
template <typename Table>
py::list trace_operations(std::size_t size, hash_function hash,
                          const std::vector<std::pair<std::string, int>>& operations) {
    Table table(size, std::move(hash));
    const recording events;
    for (const auto& [operation, key] : operations) {
        recording::record("begin", operation, key);
        hashing::operation_result result;
        if (operation == "insert") {
            result = table.insert(key);
        } else if (operation == "search") {
            result = table.search(key);
        } else if (operation == "remove") {
            result = table.remove(key);
        } else {
            throw py::value_error("unknown operation " + operation);
        }
        recording::record("end", result.first, result.second.second);
    }
    return events.events();
}

}  // namespace

void register_hashing(py::module_& module) {
    module.def("open_addressing",
               &trace_operations<hashing::open_addressing_hash_table<int, hash_function, recording_observer>>,
               py::arg("size"), py::arg("hash"), py::arg("operations"),
               "The events of the operations on an open addressing table of the size.");
    module.def("separate_chaining",
               &trace_operations<hashing::separate_chaining_hash_table<int, hash_function, recording_observer>>,
               py::arg("size"), py::arg("hash"), py::arg("operations"),
               "The events of the operations on a separate chaining table of the size.");
}

}  // namespace quorvil::lab
