// One registration function per algorithm family, called in order by the module entry.
#pragma once

#include <pybind11/pybind11.h>

namespace quorvil::bindings {

void register_dynamic_programming(pybind11::module_ submodule);
void register_greedy(pybind11::module_ submodule);
void register_hashing(pybind11::module_ submodule);

}  // namespace quorvil::bindings
