// Traces of the exact and the greedy knapsack solvers.
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "quorvil/knapsack.hpp"
#include "recording.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;

struct exact_observer {
    // The row as the item left it, and the capacities at which the item raised the best value.
    static void item_added(std::size_t item, const long* row, std::size_t columns, const std::uint64_t* changed) {
        py::list raised;
        for (std::size_t j = 0; j < columns; ++j) {
            if ((changed[j / 64] >> (j % 64)) & 1U) {
                raised.append(j);
            }
        }
        recording::record("item", item, std::vector<long>(row, row + columns), raised);
    }
    static void walked(std::size_t item, std::size_t column, bool taken) {
        recording::record("walk", item, column, taken);
    }
};

struct greedy_observer {
    static void ordered(const std::vector<greedy::knapsack_item>& items) {
        py::list order;
        for (const auto& item : items) {
            order.append(item.index);
        }
        recording::record("order", order);
    }
    static void considered(const greedy::knapsack_item& item, bool taken, long remaining) {
        recording::record("consider", item.index, taken, remaining);
    }
};

// The events, the best value and the chosen items; the solver's time is left out.
template <typename Solve>
std::tuple<py::list, long, std::vector<long>> traced(Solve solve) {
    const recording events;
    const auto [elapsed, best, chosen] = solve();
    return {events.events(), best, chosen};
}

}  // namespace

void register_knapsack(py::module_& module) {
    module.def(
        "exact_knapsack",
        [](long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
            return traced([&] { return dynamic_programming::knapsack<exact_observer>(capacity, values, weights); });
        },
        py::arg("capacity"), py::arg("values"), py::arg("weights"), "The exact solver's events and result.");
    module.def(
        "greedy_knapsack",
        [](long capacity, const std::vector<long>& values, const std::vector<long>& weights) {
            return traced([&] { return greedy::knapsack<greedy_observer>(capacity, values, weights); });
        },
        py::arg("capacity"), py::arg("values"), py::arg("weights"), "The greedy solver's events and result.");
}

}  // namespace quorvil::lab
