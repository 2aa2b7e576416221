// Entry point of the lab's trace module: quorvil's engines built with observers that record every step.
#include <pybind11/pybind11.h>

#include "register.hpp"

PYBIND11_MODULE(_trace, module) {
    module.doc() = "Runs quorvil's own engines with recording observers and returns their events.";
    quorvil::lab::register_sorting(module);
    quorvil::lab::register_hashing(module);
    quorvil::lab::register_knapsack(module);
    quorvil::lab::register_graph(module);
    quorvil::lab::register_reference(module);
}
