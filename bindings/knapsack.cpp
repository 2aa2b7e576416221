// Python bindings of the exact and the greedy knapsack solvers.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include <vector>

#include "quorvil/knapsack.hpp"
#include "register.hpp"

namespace pybind11::detail {

// The values and weights convert as the standard list caster converts them, and show the same type, but
// from a snapshot: an item's __index__ may change the sequence being read, so the items are first held
// by a tuple of their own, and the lists are what the sequence held when the call began.
template <>
struct type_caster<std::vector<long>> : list_caster<std::vector<long>, long> {
    bool load(handle source, bool convert) {
        if (!isinstance<sequence>(source) || isinstance<bytes>(source) || isinstance<str>(source)) {
            return false;
        }
        const auto snapshot = reinterpret_steal<object>(PySequence_Tuple(source.ptr()));
        if (!snapshot) {
            throw error_already_set();
        }
        return list_caster<std::vector<long>, long>::load(snapshot, convert);
    }
};

}  // namespace pybind11::detail

namespace quorvil::bindings {

void register_dynamic_programming(pybind11::module_ submodule) {
    submodule.def("knapsack", &dynamic_programming::knapsack<>, "Knapsack Problem");
}

void register_greedy(pybind11::module_ submodule) {
    submodule.def("knapsack", &greedy::knapsack<>, "Knapsack Problem");
}

}  // namespace quorvil::bindings
