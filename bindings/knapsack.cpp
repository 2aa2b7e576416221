// Python bindings of the exact and the greedy knapsack solvers.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include "quorvil/knapsack.hpp"
#include "register.hpp"

namespace quorvil::bindings {

void register_dynamic_programming(pybind11::module_ submodule) {
    submodule.def("knapsack", &dynamic_programming::knapsack, "Knapsack Problem");
}

void register_greedy(pybind11::module_ submodule) {
    submodule.def("knapsack", &greedy::knapsack, "Knapsack Problem");
}

}  // namespace quorvil::bindings
