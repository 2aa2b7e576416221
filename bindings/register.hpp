// One registration function per algorithm family, called in order by the module entry.
#pragma once

#include <pybind11/pybind11.h>

// Each binding file declares its classes with QUORVIL_REFUSE_UNINITIALISED.
#include "initialised.hpp"

namespace quorvil::bindings {

// Creates the sorting submodule of the top-level module itself. std::vector<int>, std::vector<float> and
// std::vector<std::string> are opaque there, so no other file may convert them through pybind11/stl.h.
void register_sorting(pybind11::module_& parent);
void register_dynamic_programming(pybind11::module_ submodule);
void register_greedy(pybind11::module_ submodule);
void register_hashing(pybind11::module_ submodule);
void register_graph(pybind11::module_ submodule);

}  // namespace quorvil::bindings
