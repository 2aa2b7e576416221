// Python bindings of the open addressing and the separate chaining hash table.
#include <cstddef>
#include <functional>
#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

#include "quorvil/hashing.hpp"
#include "register.hpp"

QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::hashing::open_addressing_hash_table)
QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::hashing::separate_chaining_hash_table)

namespace quorvil::bindings {

namespace {

// The tables' hash function: a Python callable, or none at all for None, whose call then throws
// std::bad_function_call. It calls the callable directly with the interpreter lock that every
// operation already holds, since no binding releases it, and converts the result with pybind11's own
// integer conversion, so every result and every error is what a std::function made by pybind11 gives.
class python_hash {
  public:
    python_hash() = default;
    explicit python_hash(pybind11::object callable) : callable(std::move(callable)) {}

    unsigned long operator()(int key) const {
        if (!callable) {
            throw std::bad_function_call();
        }
        // A strong reference for the length of the call: a garbage collection that the callable starts
        // may clear this table's reference meanwhile.
        const pybind11::object held = callable;
        const auto argument = pybind11::reinterpret_steal<pybind11::object>(PyLong_FromLong(key));
        if (!argument) {
            throw pybind11::error_already_set();
        }
        PyObject* arguments[] = {nullptr, argument.ptr()};
        const auto result = pybind11::reinterpret_steal<pybind11::object>(
            PyObject_Vectorcall(held.ptr(), arguments + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
        if (!result) {
            throw pybind11::error_already_set();
        }
        return converted(result);
    }

    // Shows the callable to the garbage collector (Py_VISIT expects the names `visit` and `arg`).
    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(callable.ptr());
        return 0;
    }

    // The reference is dropped only once the member no longer holds it, so that code the release
    // runs finds an empty hash function rather than a freed one.
    void clear() { pybind11::object released = std::move(callable); }

  private:
    // pybind11's conversion, which gives every error, after a shortcut for the common result: an int
    // from 0 to 2^64 - 1, read as pybind11 would read it. Any other result leaves an error here, which is
    // dropped so that pybind11's conversion can decide.
    static unsigned long converted(const pybind11::object& result) {
        if (PyLong_CheckExact(result.ptr())) {
            const unsigned long value = PyLong_AsUnsignedLong(result.ptr());
            if (value != static_cast<unsigned long>(-1) || PyErr_Occurred() == nullptr) {
                return value;
            }
            PyErr_Clear();
        }
        return pybind11::cast<unsigned long>(result);
    }

    pybind11::object callable;
};

}  // namespace

}  // namespace quorvil::bindings

namespace pybind11::detail {

// Accepts what pybind11's std::function conversion accepts, under the same name: any callable, and
// None only once conversions are allowed, so that another overload may take None first.
template <>
struct type_caster<quorvil::bindings::python_hash> {
    PYBIND11_TYPE_CASTER(quorvil::bindings::python_hash, const_name("Callable[[int], int]"));

    bool load(handle source, bool convert) {
        if (source.is_none()) {
            return convert;
        }
        if (!PyCallable_Check(source.ptr())) {
            return false;
        }
        value = quorvil::bindings::python_hash(reinterpret_borrow<object>(source));
        return true;
    }
};

}  // namespace pybind11::detail

namespace quorvil::bindings {

namespace {

// The table inside a Python object, or nullptr while __init__ has not made it.
template <typename Table>
Table* constructed_table(PyObject* self) {
    static const pybind11::detail::type_info* const table_type = pybind11::detail::get_type_info(typeid(Table));
    const pybind11::detail::value_and_holder held =
        reinterpret_cast<pybind11::detail::instance*>(self)->get_value_and_holder(table_type, false);
    return held.inst != nullptr && held.holder_constructed() ? held.value_ptr<Table>() : nullptr;
}

// A hash function that refers back to its table makes a cycle; the table shows its callable to the
// garbage collector and lets go of it when the collector clears the cycle.
template <typename Table>
void take_part_in_garbage_collection(PyHeapTypeObject* heap_type) {
    PyTypeObject& type = heap_type->ht_type;
    type.tp_flags |= Py_TPFLAGS_HAVE_GC;
    type.tp_traverse = [](PyObject* self, visitproc visit, void* arg) {
        Py_VISIT(Py_TYPE(self));  // an instance of a heap type holds its type
        Table* table = constructed_table<Table>(self);
        return table != nullptr ? table->hash_function().traverse(visit, arg) : 0;
    };
    type.tp_clear = [](PyObject* self) {
        if (Table* table = constructed_table<Table>(self)) {
            table->hash_function().clear();
        }
        return 0;
    };
}

template <typename Table>
void register_table(pybind11::module_ submodule, const char* name) {
    pybind11::class_<Table>(submodule, name, pybind11::custom_type_setup(take_part_in_garbage_collection<Table>))
        .def(pybind11::init<std::size_t, python_hash>())
        .def("insert", &Table::insert)
        .def("remove", &Table::remove)
        .def("search", &Table::search);
}

}  // namespace

void register_hashing(pybind11::module_ submodule) {
    register_table<hashing::open_addressing_hash_table<int, python_hash>>(submodule, "open_addressing_hash_table");
    register_table<hashing::separate_chaining_hash_table<int, python_hash>>(submodule, "separate_chaining_hash_table");
}

}  // namespace quorvil::bindings
