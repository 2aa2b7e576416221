// Python bindings of the weighted graph and its two minimum spanning tree algorithms.
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "quorvil/graph.hpp"
#include "register.hpp"

QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::graph::Graph)

namespace pybind11::detail {

// The adjacency dict converts as the standard dict caster would convert it into the graph's ordered map,
// and shows the same type, but into the keys with their entries laid end to end, which the graph orders
// itself, so that no tree node is made for any of them.
//
// Converting a key or an entry may run Python code (__int__, __index__) that changes or empties the dict or a
// set. A dict of exact ints, exact sets and frozensets and exact pairs of exact ints, the common case, runs
// none, so it is read in place; anything else is read from a snapshot, where every key, value and set member
// is held by a reference of its own before any of them is converted, and the graph is built from what the
// snapshot holds.
template <>
struct type_caster<quorvil::graph::Graph<unsigned long>::adjacency_rows> {
    using graph_type = quorvil::graph::Graph<unsigned long>;
    using entry = std::pair<unsigned long, unsigned long>;
    PYBIND11_TYPE_CASTER(graph_type::adjacency_rows, make_caster<graph_type::adjacency>::name);

    bool load(handle source, bool convert) {
        if (!isinstance<dict>(source)) {
            return false;
        }
        return load_in_place(source.ptr()) || load_snapshot(source, convert);
    }

  private:
    // How far ahead the walks ask for the keys and sets, for the pairs, and for the ints of each pair. These
    // objects are scattered over the heap, so reading them one by one would wait on memory at every step.
    static constexpr std::size_t set_distance = 8;
    static constexpr std::size_t pair_distance = 16;
    static constexpr std::size_t int_distance = 8;

    static void prefetch(const void* address) { __builtin_prefetch(address, 0, 3); }

    static bool is_exact_pair(PyObject* member) { return PyTuple_CheckExact(member) && PyTuple_GET_SIZE(member) == 2; }

    // An int out of range makes the overload not match, as it does in the int's caster.
    static bool read_int(PyObject* number, unsigned long& read) {
        read = PyLong_AsUnsignedLong(number);
        if (read == static_cast<unsigned long>(-1) && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        return true;
    }

    // An exact int read without a call for the common small one; false for any other object or an int out of
    // range.
    static bool read_exact_int(PyObject* number, unsigned long& read) {
        if (!PyLong_CheckExact(number)) {
            return false;
        }
        const auto* whole = reinterpret_cast<PyLongObject*>(number);
        if (PyUnstable_Long_IsCompact(whole)) {
            const Py_ssize_t small = PyUnstable_Long_CompactValue(whole);
            read = static_cast<unsigned long>(small);
            return small >= 0;
        }
        return read_int(number, read);
    }

    // Reads a dict of nothing but exact objects in place, without references of its own: no conversion runs
    // Python code, so nothing changes it meanwhile. False, with what was read dropped, at the first object of
    // any other kind or any int out of range; the snapshot then reads the dict again and decides.
    bool load_in_place(PyObject* source) {
        const auto size = static_cast<std::size_t>(PyDict_Size(source));
        std::vector<PyObject*> keys;
        std::vector<PyObject*> sets;
        keys.reserve(size);
        sets.reserve(size);
        PyObject* key = nullptr;
        PyObject* members = nullptr;
        for (Py_ssize_t position = 0; PyDict_Next(source, &position, &key, &members) != 0;) {
            keys.push_back(key);
            sets.push_back(members);
        }
        value = {};
        value.keys.resize(size);
        value.first.resize(size + 1);
        std::size_t total = 0;
        for (std::size_t k = 0; k < size; ++k) {
            if (k + set_distance < size) {
                prefetch(keys[k + set_distance]);
                prefetch(sets[k + set_distance]);
            }
            if (!read_exact_int(keys[k], value.keys[k]) || !PyAnySet_CheckExact(sets[k])) {
                value = {};
                return false;
            }
            total += static_cast<std::size_t>(PySet_GET_SIZE(sets[k]));
        }

        // The members of every set in order, as iterating each set would give them: its table's live entries.
        // A set's table is read while the next one's is on its way.
        std::vector<PyObject*> pairs;
        pairs.reserve(total);
        for (std::size_t k = 0; k < size; ++k) {
            if (k + 1 < size) {
                const auto* next = reinterpret_cast<PySetObject*>(sets[k + 1]);
                const auto* entries = next->table;
                for (Py_ssize_t line = 0; line <= next->mask; line += 4) {
                    prefetch(entries + line);
                }
            }
            const auto* set = reinterpret_cast<PySetObject*>(sets[k]);
            for (Py_ssize_t entry = 0; entry <= set->mask; ++entry) {
                // An empty entry has no key; a deleted one has the hash -1, which no live key can have.
                if (set->table[entry].key != nullptr && set->table[entry].hash != -1) {
                    pairs.push_back(set->table[entry].key);
                }
            }
            value.first[k + 1] = pairs.size();
        }

        value.entries.resize(pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (k + pair_distance < pairs.size()) {
                prefetch(pairs[k + pair_distance]);
            }
            if (k + int_distance < pairs.size() && is_exact_pair(pairs[k + int_distance])) {
                prefetch(PyTuple_GET_ITEM(pairs[k + int_distance], 0));
                prefetch(PyTuple_GET_ITEM(pairs[k + int_distance], 1));
            }
            PyObject* pair = pairs[k];
            if (!is_exact_pair(pair) || !read_exact_int(PyTuple_GET_ITEM(pair, 0), value.entries[k].first) ||
                !read_exact_int(PyTuple_GET_ITEM(pair, 1), value.entries[k].second)) {
                value = {};
                return false;
            }
        }
        return true;
    }

    bool load_snapshot(handle source, bool convert) {
        std::vector<std::pair<object, object>> items;
        items.reserve(static_cast<std::size_t>(PyDict_Size(source.ptr())));
        PyObject* key = nullptr;
        PyObject* members = nullptr;
        for (Py_ssize_t position = 0; PyDict_Next(source.ptr(), &position, &key, &members) != 0;) {
            items.emplace_back(reinterpret_borrow<object>(key), reinterpret_borrow<object>(members));
        }
        value = {};
        for (const auto& [vertex, neighbours] : items) {
            make_caster<unsigned long> vertex_caster;
            if (!vertex_caster.load(vertex, convert) || !isinstance<anyset>(neighbours)) {
                return false;
            }
            std::vector<object> snapshot;
            snapshot.reserve(static_cast<std::size_t>(PySet_GET_SIZE(neighbours.ptr())));
            for (handle member : neighbours) {
                snapshot.push_back(reinterpret_borrow<object>(member));
            }
            value.add_key(cast_op<unsigned long&&>(std::move(vertex_caster)));
            value.entries.resize(value.entries.size() + snapshot.size());
            const std::size_t first = value.first[value.first.size() - 2];
            for (std::size_t k = 0; k < snapshot.size(); ++k) {
                if (!load_entry(snapshot[k], convert, value.entries[first + k])) {
                    return false;
                }
            }
            value.close_key();
        }
        return true;
    }

    // A tuple of two ints, the common entry, is read directly: its conversion runs no Python code and gives
    // what the pair's caster gives, at a fraction of the cost. Any other entry goes through that caster.
    static bool load_entry(handle member, bool convert, entry& loaded) {
        PyObject* pair = member.ptr();
        if (PyTuple_CheckExact(pair) && PyTuple_GET_SIZE(pair) == 2 && PyLong_CheckExact(PyTuple_GET_ITEM(pair, 0)) &&
            PyLong_CheckExact(PyTuple_GET_ITEM(pair, 1))) {
            return read_int(PyTuple_GET_ITEM(pair, 0), loaded.first) &&
                   read_int(PyTuple_GET_ITEM(pair, 1), loaded.second);
        }
        make_caster<entry> caster;
        if (!caster.load(member, convert)) {
            return false;
        }
        loaded = cast_op<entry&&>(std::move(caster));
        return true;
    }
};

}  // namespace pybind11::detail

namespace quorvil::bindings {

namespace {

using vertex = unsigned long;
using graph_type = graph::Graph<vertex>;

// add_edge is called once per edge from Python loops, where pybind11's general dispatcher costs more than
// the edge itself. The class keeps pybind11's method for everything but the common call: a builtin with the
// same name, docstring, module and bound record (so that help, signatures and introspection read the same)
// takes four positional arguments, an exact Graph and three exact ints, and passes any other call on to
// pybind11's function untouched, so that conversions, errors and their messages stay pybind11's own.
namespace add_edge_path {

// pybind11's function, kept alive here for the calls passed on; it also owns the name and docstring that
// definition points at.
PyObject* dispatcher = nullptr;
PyTypeObject* graph_class = nullptr;
PyMethodDef definition{};

// An exact int in range, read as the int's caster reads it; anything else is left to the caster.
bool read_exact(PyObject* number, vertex& read) {
    if (!PyLong_CheckExact(number)) {
        return false;
    }
    read = PyLong_AsUnsignedLong(number);
    if (read == static_cast<vertex>(-1) && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    return true;
}

graph_type* exact_graph(PyObject* self) {
    if (Py_TYPE(self) != graph_class) {
        return nullptr;
    }
    // Null for an object whose __init__ never ran, which pybind11's path refuses.
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    return static_cast<graph_type*>(instance->get_value_and_holder().value_ptr());
}

PyObject* call(PyObject* /*record*/, PyObject* const* arguments, Py_ssize_t count, PyObject* keywords) {
    if (keywords == nullptr && count == 4) {
        graph_type* graph = exact_graph(arguments[0]);
        vertex u = 0;
        vertex v = 0;
        vertex weight = 0;
        if (graph != nullptr && read_exact(arguments[1], u) && read_exact(arguments[2], v) &&
            read_exact(arguments[3], weight)) {
            try {
                graph->add_edge(u, v, weight);
                Py_RETURN_NONE;
            } catch (...) {
                // Left to pybind11, which raises what it raises for this exception: a failed add_edge leaves at
                // most u as a vertex, which the second attempt finds as it is.
            }
        }
    }
    return PyObject_Vectorcall(dispatcher, arguments, static_cast<std::size_t>(count), keywords);
}

void install(const pybind11::handle cls) {
    PyObject* method = PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict, "add_edge");
    if (method == nullptr || !PyInstanceMethod_Check(method) ||
        !PyCFunction_Check(PyInstanceMethod_GET_FUNCTION(method))) {
        pybind11::pybind11_fail("Graph.add_edge is not the method that pybind11 makes");
    }
    auto* function = reinterpret_cast<PyCFunctionObject*>(PyInstanceMethod_GET_FUNCTION(method));
    dispatcher = reinterpret_cast<PyObject*>(function);
    Py_INCREF(dispatcher);
    graph_class = reinterpret_cast<PyTypeObject*>(cls.ptr());
    definition.ml_name = function->m_ml->ml_name;
    definition.ml_doc = function->m_ml->ml_doc;
    definition.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call));
    definition.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    const auto fast = pybind11::reinterpret_steal<pybind11::object>(
        PyCFunction_NewEx(&definition, function->m_self, function->m_module));
    if (!fast) {
        throw pybind11::error_already_set();
    }
    const auto method_of_fast = pybind11::reinterpret_steal<pybind11::object>(PyInstanceMethod_New(fast.ptr()));
    if (!method_of_fast) {
        throw pybind11::error_already_set();
    }
    cls.attr("add_edge") = method_of_fast;
}

}  // namespace add_edge_path

}  // namespace

void register_graph(pybind11::module_ submodule) {
    namespace py = pybind11;

    const auto cls =
        py::class_<graph_type>(submodule, "Graph")
            .def(py::init<>(), "Default constructor.")
            .def(py::init<const graph_type&>(), "Copy constructor.")
            .def(py::init<const graph_type::adjacency_rows&>(), "Construct with adjacency list.")
            .def("add_vertex", &graph_type::add_vertex, "Add a vertex to the graph.")
            .def("add_edge", &graph_type::add_edge, "Add an edge to the graph.")
            .def("get_vertices", &graph_type::get_vertices, "Get all vertices.")
            .def("get_edges", py::overload_cast<const vertex&>(&graph_type::get_edges, py::const_),
                 "Get all edges from a specific vertex.")
            .def("get_edges", py::overload_cast<>(&graph_type::get_edges, py::const_), "Get all edges in the graph.")
            .def("get_adjacent_vertices", &graph_type::get_adjacent_vertices,
                 "Get adjacent vertices to a specific vertex.")
            .def("get_edge_weight", &graph_type::get_edge_weight, "Get the weight of an edge.")
            .def("to_string", &graph_type::to_string, "Get a string representation of the graph.");
    add_edge_path::install(cls);

    submodule.def("kruskal", &graph::kruskal<vertex>, "Kruskal's algorithm", py::arg("graph"));
    submodule.def("prim", &graph::prim<vertex>, "Prim's algorithm", py::arg("graph"));
}

}  // namespace quorvil::bindings
