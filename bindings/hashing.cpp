// Python bindings of the open addressing and the separate chaining hash table.
#include <cstddef>
#include <functional>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include "quorvil/hashing.hpp"
#include "register.hpp"

QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::hashing::open_addressing_hash_table)
QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::hashing::separate_chaining_hash_table)

namespace quorvil::bindings {

namespace {

// The binding library turns any Python callable (or None) into this and checks each result it returns.
using hash_function = std::function<unsigned long(int)>;

template <typename Table>
void register_table(pybind11::module_ submodule, const char* name) {
    pybind11::class_<Table>(submodule, name)
        .def(pybind11::init<std::size_t, hash_function>())
        .def("insert", &Table::insert)
        .def("remove", &Table::remove)
        .def("search", &Table::search);
}

}  // namespace

void register_hashing(pybind11::module_ submodule) {
    register_table<hashing::open_addressing_hash_table<int, hash_function>>(submodule, "open_addressing_hash_table");
    register_table<hashing::separate_chaining_hash_table<int, hash_function>>(submodule,
                                                                              "separate_chaining_hash_table");
}

}  // namespace quorvil::bindings
