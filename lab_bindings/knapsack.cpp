// Traces of the exact and the greedy knapsack solvers.
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "allocations.hpp"
#include "knapsack_events.hpp"
#include "quorvil/knapsack.hpp"
#include "recording.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;
using knapsack_events::kind;

struct exact_observer {
    // The row as the item left it, and the capacities at which the item raised the best value. A cell the item
    // left as it was shares the int of the row before, recorded last, so that a row costs new ints only where
    // it was raised; before the first item every cell is 0, which Python shares anyway.
    static void item_added(std::size_t item, const long* row, std::size_t columns, const std::uint64_t* changed) {
        const py::list before =
            item > 0 ? recording::last_event()[knapsack_events::row_field].cast<py::list>() : py::list();
        py::list cells(columns);
        py::list raised;
        for (std::size_t j = 0; j < columns; ++j) {
            const bool was_raised = (changed[j / 64] >> (j % 64)) & 1U;
            if (was_raised) {
                raised.append(recording::position(j));
            }
            py::object cell = was_raised || item == 0 ? py::int_(row[j]) : py::object(before[j]);
            PyList_SET_ITEM(cells.ptr(), static_cast<Py_ssize_t>(j), cell.release().ptr());
        }
        recording::record<kind::item>(item, cells, raised);
    }
    static void walked(std::size_t item, std::size_t column, bool taken) {
        recording::record<kind::walk>(item, column, taken);
    }
};

struct greedy_observer {
    static void ordered(const std::vector<greedy::knapsack_item>& items) {
        py::list order;
        for (const auto& item : items) {
            order.append(item.index);
        }
        recording::record<kind::order>(order);
    }
    static void considered(const greedy::knapsack_item& item, bool taken, long remaining) {
        recording::record<kind::consider>(item.index, taken, remaining);
    }
};

// Each item records its row, and the cells it raised, once the capacity is above 0; the walk back then records
// at most one step per item. A cell may take two list references and two new ints; the ints of the capacities,
// which the trace shares, take less than one row.
trace_bound exact_bound(long capacity, std::size_t items) {
    const unsigned __int128 columns = capacity > 0 ? static_cast<unsigned __int128>(capacity) + 1 : 0;
    return trace_bound(2 * static_cast<unsigned __int128>(items),
                       items * (2 * most_bytes::list +
                                columns * (most_bytes::slot + most_bytes::appended_slot + 2 * most_bytes::number)),
                       "rows of " + decimal(columns) + " cells");
}

// The items in ratio order, as one list, and one event per item considered.
trace_bound greedy_bound(std::size_t items) {
    return trace_bound(static_cast<unsigned __int128>(items) + 1,
                       most_bytes::list +
                           static_cast<unsigned __int128>(items) * (most_bytes::appended_slot + most_bytes::number),
                       "an order of " + std::to_string(items) + " items");
}

// The events, the best value and the chosen items; the solver's time is left out.
template <typename Solve>
std::tuple<py::list, long, std::vector<long>> traced(const trace_bound& bound, Solve solve) {
    const recording events(bound);
    const auto [elapsed, best, chosen] = solve();
    return {events.events(), best, chosen};
}

// The most bytes the solver holds at once, its result included; the lists are converted before the count starts.
template <typename Solve>
std::size_t solver_peak_bytes(Solve solve) {
    const counted_allocations count;
    const auto result = solve();
    return count.peak_bytes();
}

}  // namespace

void register_knapsack(py::module_& module) {
    export_kinds(module, "knapsack", knapsack_events::kinds);
    module.def(
        "exact_knapsack",
        [](long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
            return traced(exact_bound(capacity, weights.size()),
                          [&] { return dynamic_programming::knapsack<exact_observer>(capacity, values, weights); });
        },
        py::arg("capacity"), py::arg("values"), py::arg("weights"), "The exact solver's events and result.");
    module.def(
        "greedy_knapsack",
        [](long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
            return traced(greedy_bound(weights.size()),
                          [&] { return greedy::knapsack<greedy_observer>(capacity, values, weights); });
        },
        py::arg("capacity"), py::arg("values"), py::arg("weights"), "The greedy solver's events and result.");
    module.def(
        "exact_knapsack_peak_bytes",
        [](long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
            return solver_peak_bytes([&] { return dynamic_programming::knapsack(capacity, values, weights); });
        },
        py::arg("capacity"), py::arg("values"), py::arg("weights"), "The most bytes the exact solver holds at once.");
    module.def(
        "greedy_knapsack_peak_bytes",
        [](long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
            return solver_peak_bytes([&] { return greedy::knapsack(capacity, values, weights); });
        },
        py::arg("capacity"), py::arg("values"), py::arg("weights"), "The most bytes the greedy solver holds at once.");
}

}  // namespace quorvil::lab
