// Registers a native vector as a Python type that behaves as a list, with the binding library's vector surface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>

#include "initialised.hpp"

namespace quorvil::bindings::detail {

namespace py = pybind11;

// The positions start, start + step, ... of a slice, `length` of them, all inside the vector.
struct slice_positions {
    Py_ssize_t start;
    Py_ssize_t step;
    Py_ssize_t length;
};

// The slice's own __index__ methods run first, and they may resize the vector, so the length is read after them.
template <typename Vector>
slice_positions resolve(const py::slice& slice, const Vector& vector) {
    slice_positions positions{};
    Py_ssize_t stop = 0;
    if (PySlice_Unpack(slice.ptr(), &positions.start, &stop, &positions.step) < 0) {
        throw py::error_already_set();
    }
    positions.length =
        PySlice_AdjustIndices(static_cast<Py_ssize_t>(vector.size()), &positions.start, &stop, positions.step);
    return positions;
}

// The same positions walked upwards.
inline slice_positions ascending(slice_positions positions) {
    if (positions.step < 0 && positions.length > 0) {
        positions.start += (positions.length - 1) * positions.step;
        positions.step = -positions.step;
    }
    return positions;
}

// Calls write with the elements of source, copied first when source is the vector being written.
template <typename Vector, typename Write>
void write_from(const Vector& target, const Vector& source, Write write) {
    if (&target == &source) {
        const Vector copy(source);
        write(copy);
    } else {
        write(source);
    }
}

// Every item converted before the caller sees any of them, so a failing item or an iterable that changes
// the vector being extended leaves nothing half done.
template <typename Vector>
Vector converted(const py::iterable& items) {
    Vector result;
    result.reserve(py::len_hint(items));
    for (py::handle item : items) {
        result.push_back(item.cast<typename Vector::value_type>());
    }
    return result;
}

template <typename Vector>
void append_all(Vector& vector, Vector&& items) {
    vector.insert(vector.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

template <typename Vector>
Py_ssize_t wrapped_index(Py_ssize_t index, const Vector& vector) {
    const auto size = static_cast<Py_ssize_t>(vector.size());
    if (index < 0) {
        index += size;
    }
    if (index < 0 || index >= size) {
        throw py::index_error();
    }
    return index;
}

// A list's iterator: the vector and the next position, checked against the vector's size at every step.
// Once exhausted it lets go of the vector and stays exhausted.
template <typename Vector>
struct list_iterator {
    py::object vector;
    std::size_t position;

    typename Vector::value_type next() {
        if (vector) {
            const auto& elements = vector.cast<const Vector&>();
            if (position < elements.size()) {
                return elements[position++];
            }
            vector = py::object();
        }
        throw py::stop_iteration();
    }
};

}  // namespace quorvil::bindings::detail

// An iterator type can be reached through type(iter(v)), so one made by its __new__ alone is refused too.
QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::bindings::detail::list_iterator)

namespace quorvil::bindings::detail {

// Registered like the binding library's own iterators: a type local to this module, named in no scope.
template <typename Vector>
void register_list_iterator() {
    using iterator = list_iterator<Vector>;
    py::class_<iterator>(py::handle(), "iterator", py::module_local())
        .def("__iter__", [](iterator& self) -> iterator& { return self; })
        .def("__next__", [](iterator& self) { return self.next(); });
}

}  // namespace quorvil::bindings::detail

namespace quorvil::bindings {

// Registers the members the binding library's vector binding gives a vector of a copyable, comparable and
// printable element type, in the same order and with the same signatures, docstrings and error messages;
// only the behaviour is that of a list wherever the library's was unsound. The element types used have no
// Python type of their own, so the library would make the vector type local to this module too.
template <typename Vector>
void register_list_type(pybind11::handle scope, const std::string& name) {
    namespace py = pybind11;
    using T = typename Vector::value_type;

    py::class_<Vector, std::unique_ptr<Vector>> vector_type(scope, name.c_str(), py::module_local());

    vector_type.def(py::init<>());
    vector_type.def(py::init<const Vector&>(), "Copy constructor");

    vector_type.def(py::self == py::self);
    vector_type.def(py::self != py::self);
    vector_type.def(
        "count", [](const Vector& v, const T& x) { return std::count(v.begin(), v.end(), x); }, py::arg("x"),
        "Return the number of times ``x`` appears in the list");
    vector_type.def(
        "remove",
        [](Vector& v, const T& x) {
            const auto found = std::find(v.begin(), v.end(), x);
            if (found == v.end()) {
                throw py::value_error();
            }
            v.erase(found);
        },
        py::arg("x"), "Remove the first item from the list whose value is x. It is an error if there is no such item.");
    vector_type.def(
        "__contains__", [](const Vector& v, const T& x) { return std::find(v.begin(), v.end(), x) != v.end(); },
        py::arg("x"), "Return true the container contains ``x``");

    vector_type.def(
        "__repr__",
        [name](const Vector& v) {
            std::ostringstream text;
            text << name << '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
                text << (i == 0 ? "" : ", ") << v[i];
            }
            text << ']';
            return text.str();
        },
        "Return the canonical string representation of this list.");

    vector_type.def(
        "append", [](Vector& v, const T& value) { v.push_back(value); }, py::arg("x"),
        "Add an item to the end of the list");
    vector_type.def(py::init([](const py::iterable& items) { return detail::converted<Vector>(items); }));
    vector_type.def("clear", [](Vector& v) { v.clear(); }, "Clear the contents");
    vector_type.def(
        "extend",
        [](Vector& v, const Vector& source) {
            detail::write_from(v, source, [&v](const Vector& items) { v.insert(v.end(), items.begin(), items.end()); });
        },
        py::arg("L"), "Extend the list by appending all the items in the given list");
    vector_type.def(
        "extend", [](Vector& v, const py::iterable& items) { detail::append_all(v, detail::converted<Vector>(items)); },
        py::arg("L"), "Extend the list by appending all the items in the given list");
    vector_type.def(
        "insert",
        [](Vector& v, Py_ssize_t i, const T& x) {
            // Unlike the other positions, the end itself is a valid place to insert.
            if (i < 0) {
                i += static_cast<Py_ssize_t>(v.size());
            }
            if (i < 0 || static_cast<std::size_t>(i) > v.size()) {
                throw py::index_error();
            }
            v.insert(v.begin() + i, x);
        },
        py::arg("i"), py::arg("x"), "Insert an item at a given position.");
    vector_type.def(
        "pop",
        [](Vector& v) {
            if (v.empty()) {
                throw py::index_error();
            }
            T last = std::move(v.back());
            v.pop_back();
            return last;
        },
        "Remove and return the last item");
    vector_type.def(
        "pop",
        [](Vector& v, Py_ssize_t i) {
            const auto at = v.begin() + detail::wrapped_index(i, v);
            T item = std::move(*at);
            v.erase(at);
            return item;
        },
        py::arg("i"), "Remove and return the item at index ``i``");

    vector_type.def("__setitem__", [](Vector& v, Py_ssize_t i, const T& t) { v[detail::wrapped_index(i, v)] = t; });
    vector_type.def(
        "__getitem__",
        [](const Vector& v, const py::slice& slice) {
            const auto positions = detail::resolve(slice, v);
            auto items = std::make_unique<Vector>();
            items->reserve(static_cast<std::size_t>(positions.length));
            for (Py_ssize_t k = 0; k < positions.length; ++k) {
                items->push_back(v[positions.start + k * positions.step]);
            }
            return items;
        },
        py::arg("s"), "Retrieve list elements using a slice object");
    vector_type.def(
        "__setitem__",
        [](Vector& v, const py::slice& slice, const Vector& value) {
            const auto positions = detail::resolve(slice, v);
            if (static_cast<std::size_t>(positions.length) != value.size()) {
                throw std::runtime_error("Left and right hand size of slice assignment have different sizes!");
            }
            detail::write_from(v, value, [&v, positions](const Vector& items) {
                for (Py_ssize_t k = 0; k < positions.length; ++k) {
                    v[positions.start + k * positions.step] = items[k];
                }
            });
        },
        "Assign list elements using a slice object");
    vector_type.def(
        "__delitem__", [](Vector& v, Py_ssize_t i) { v.erase(v.begin() + detail::wrapped_index(i, v)); },
        "Delete the list elements at index ``i``");
    vector_type.def(
        "__delitem__",
        [](Vector& v, const py::slice& slice) {
            // One pass that closes up every gap, walking upwards whatever the direction of the slice.
            const auto positions = detail::ascending(detail::resolve(slice, v));
            if (positions.length == 0) {
                return;
            }
            const Py_ssize_t last = positions.start + (positions.length - 1) * positions.step;
            auto kept = v.begin() + positions.start;
            for (Py_ssize_t i = positions.start; i < static_cast<Py_ssize_t>(v.size()); ++i) {
                const bool deleted = i <= last && (i - positions.start) % positions.step == 0;
                if (!deleted) {
                    *kept++ = std::move(v[i]);
                }
            }
            v.erase(kept, v.end());
        },
        "Delete list elements using a slice object");

    vector_type.def(
        "__getitem__", [](Vector& v, Py_ssize_t i) -> T& { return v[detail::wrapped_index(i, v)]; },
        py::return_value_policy::reference_internal);
    detail::register_list_iterator<Vector>();
    vector_type.def("__iter__", [](Vector& v) -> py::iterator {
        // The object that wraps v, which the iterator keeps alive and reads at every step.
        py::object vector = py::cast(v, py::return_value_policy::reference);
        return py::cast(detail::list_iterator<Vector>{std::move(vector), 0});
    });

    vector_type.def("__bool__", [](const Vector& v) { return !v.empty(); }, "Check whether the list is nonempty");
    vector_type.def("__len__", [](const Vector& v) { return v.size(); });
}

}  // namespace quorvil::bindings
