// Native baselines for the benchmark: bare std::sort runs and bare calls of a Python hash function,
// each timed on the steady clock around the work alone.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace {

namespace py = pybind11;
using steady = std::chrono::steady_clock;

long long nanoseconds_between(steady::time_point start, steady::time_point end) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

// The greedy solver's record, field for field, so that both sorts move the same bytes.
struct knapsack_record {
    long index;
    long weight;
    long value;
};

// (nanoseconds of the sort alone, item indices best value per weight first) under the 64-bit
// cross-product comparison, exact for positive weights whose products fit in 63 bits.
std::pair<long long, std::vector<long>> sort_knapsack_records(const std::vector<long>& values,
                                                              const std::vector<long>& weights) {
    std::vector<knapsack_record> records;
    records.reserve(weights.size());
    for (std::size_t k = 0; k < weights.size(); ++k) {
        records.push_back({static_cast<long>(k), weights[k], values[k]});
    }
    const auto start = steady::now();
    std::sort(records.begin(), records.end(), [](const knapsack_record& a, const knapsack_record& b) {
        return a.value * b.weight > b.value * a.weight;
    });
    const long long elapsed = nanoseconds_between(start, steady::now());
    std::vector<long> order;
    order.reserve(records.size());
    for (const knapsack_record& record : records) {
        order.push_back(record.index);
    }
    return {elapsed, std::move(order)};
}

// (nanoseconds of the sort alone, the sorted values)
template <typename Value>
std::pair<long long, std::vector<Value>> sort_values(std::vector<Value> values) {
    const auto start = steady::now();
    std::sort(values.begin(), values.end());
    return {nanoseconds_between(start, steady::now()), std::move(values)};
}

// What any caller pays for one hash value: a Python int for the key, the call, and the result back
// as an unsigned 64-bit number.
unsigned long long call_hash(PyObject* hash, int key) {
    const py::object argument = py::reinterpret_steal<py::object>(PyLong_FromLong(key));
    if (!argument) {
        throw py::error_already_set();
    }
    const py::object result = py::reinterpret_steal<py::object>(PyObject_CallOneArg(hash, argument.ptr()));
    if (!result) {
        throw py::error_already_set();
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(result.ptr());
    if (PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    return value;
}

// Nanoseconds of one operation per key: two clock reads around calls[k] hash calls of keys[k], the
// least that a table operation making that many hash calls can cost. Given `slots` slots of
// `slot_bytes` each, every operation also changes the byte at the slot that its first hash value
// chooses in memory of that size: the least that an operation of a table that size can cost, since it
// must read its slot after its hash call.
std::vector<long long> bare_hash_calls(const py::function& hash, const std::vector<int>& keys,
                                       const std::vector<std::size_t>& calls, std::size_t slots,
                                       std::size_t slot_bytes) {
    if (keys.size() != calls.size()) {
        throw py::value_error("bare_hash_calls: one call count per key");
    }
    std::vector<unsigned char> table(slots * slot_bytes);
    std::vector<long long> elapsed(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto start = steady::now();
        for (std::size_t call = 0; call < calls[k]; ++call) {
            const unsigned long long value = call_hash(hash.ptr(), keys[k]);
            if (call == 0 && slots != 0) {
                ++table[value % slots * slot_bytes];
            }
        }
        elapsed[k] = nanoseconds_between(start, steady::now());
    }
    return elapsed;
}

}  // namespace

PYBIND11_MODULE(_baselines, module) {
    module.doc() = "Native baselines for the quorvil benchmark";
    module.def("sort_knapsack_records", &sort_knapsack_records, py::arg("values"), py::arg("weights"));
    module.def("sort_ints", &sort_values<int>, py::arg("values"));
    module.def("sort_floats", &sort_values<float>, py::arg("values"));
    module.def("bare_hash_calls", &bare_hash_calls, py::arg("hash"), py::arg("keys"), py::arg("calls"),
               py::arg("slots") = 0, py::arg("slot_bytes") = 0);
}
