// One registration function per traced family, called by the trace module's entry.
#pragma once

#include <pybind11/pybind11.h>

namespace quorvil::lab {

void register_sorting(pybind11::module_& module);
void register_hashing(pybind11::module_& module);
void register_knapsack(pybind11::module_& module);
void register_graph(pybind11::module_& module);
void register_reference(pybind11::module_& module);

}  // namespace quorvil::lab
