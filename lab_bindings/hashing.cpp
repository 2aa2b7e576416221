// Traces of a sequence of operations on either hash table, with a Python hash function.
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "allocations.hpp"
#include "hashing_events.hpp"
#include "quorvil/hashing.hpp"
#include "recording.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;
using hash_function = std::function<unsigned long(int)>;
using hashing_events::kind;

struct recording_observer {
    static void hashed(int key, unsigned long value) { recording::record<kind::hash>(key, value); }
    static void probed(std::size_t index, hashing::slot_state state) {
        recording::record<kind::probe>(index, static_cast<int>(state));
    }
    static void compared(std::size_t index, std::size_t depth, int stored) {
        recording::record<kind::compare>(index, depth, stored);
    }
    static void stored(std::size_t index) { recording::record<kind::store>(index); }
    static void removed(std::size_t index, std::size_t depth) { recording::record<kind::remove>(index, depth); }
};

// The most events one operation records between its begin and its end, given the table's size and the number
// of inserts among the operations. No more slots than there are inserts ever hold a key, and a probe sequence
// stops at the first slot that is empty or never held one, so open addressing hashes and probes at most
// min(size, inserts + 1) slots; chaining hashes once and compares at most the keys stored. Both may then store
// or remove.
using steps_at_most = unsigned __int128 (*)(std::size_t size, std::size_t inserts);

unsigned __int128 open_addressing_steps(std::size_t size, std::size_t inserts) {
    return 2 * static_cast<unsigned __int128>(std::min(size, inserts + 1)) + 1;
}

unsigned __int128 chaining_steps(std::size_t, std::size_t inserts) {
    return static_cast<unsigned __int128>(inserts) + 2;
}

// Runs the operations ("insert", "search" or "remove", key) in turn; each one's events lie between a
// "begin" event and an "end" event that carries the table's result: whether it succeeded and its count.
template <typename Table, steps_at_most steps>
py::list trace_operations(std::size_t size, hash_function hash,
                          const std::vector<std::pair<std::string, int>>& operations) {
    const auto inserts =
        static_cast<std::size_t>(std::count_if(operations.begin(), operations.end(),
                                               [](const auto& operation) { return operation.first == "insert"; }));
    const trace_bound bound{operations.size() * (2 + steps(size, inserts))};
    Table table(size, std::move(hash));
    const recording events(bound);
    for (const auto& [operation, key] : operations) {
        recording::record<kind::begin>(operation, key);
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
        recording::record<kind::end>(result.first, result.second.second);
    }
    return events.events();
}

// The most bytes a table of the size holds at once while the keys are inserted into it in turn: its storage.
template <typename Table>
std::size_t table_peak_bytes(std::size_t size, hash_function hash, const std::vector<int>& keys) {
    const counted_allocations count;
    Table table(size, std::move(hash));
    for (int key : keys) {
        table.insert(key);
    }
    return count.peak_bytes();
}

}  // namespace

void register_hashing(py::module_& module) {
    export_kinds(module, "hashing", hashing_events::kinds);
    module.def("open_addressing",
               &trace_operations<hashing::open_addressing_hash_table<int, hash_function, recording_observer>,
                                 open_addressing_steps>,
               py::arg("size"), py::arg("hash"), py::arg("operations"),
               "The events of the operations on an open addressing table of the size.");
    module.def("separate_chaining",
               &trace_operations<hashing::separate_chaining_hash_table<int, hash_function, recording_observer>,
                                 chaining_steps>,
               py::arg("size"), py::arg("hash"), py::arg("operations"),
               "The events of the operations on a separate chaining table of the size.");
    module.def("open_addressing_peak_bytes", &table_peak_bytes<hashing::open_addressing_hash_table<int, hash_function>>,
               py::arg("size"), py::arg("hash"), py::arg("keys"),
               "The most bytes an open addressing table of the size holds at once as the keys are inserted.");
    module.def("separate_chaining_peak_bytes",
               &table_peak_bytes<hashing::separate_chaining_hash_table<int, hash_function>>, py::arg("size"),
               py::arg("hash"), py::arg("keys"),
               "The most bytes a separate chaining table of the size holds at once as the keys are inserted.");
}

}  // namespace quorvil::lab
