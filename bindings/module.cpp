// Entry point of the extension: creates the submodules in their fixed order and registers each family.
#include <pybind11/pybind11.h>

#include "register.hpp"

namespace bindings = quorvil::bindings;

PYBIND11_MODULE(quorvil, module) {
    module.doc() = "Quorvil";
    bindings::register_sorting(module);
    bindings::register_dynamic_programming(
        module.def_submodule("dynamic_programming", "Dynamic Programming Algorithms"));
    bindings::register_greedy(module.def_submodule("greedy", "Greedy Algorithms"));
    bindings::register_hashing(module.def_submodule("hashing", "Hashing Algorithms"));
    bindings::register_graph(module.def_submodule("graph", "Graph Algorithms"));
}
