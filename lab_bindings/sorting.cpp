// Traces of quicksort, and its comparison counts: by an element type that counts its own, and by a hook.
#include <pybind11/stl.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "allocations.hpp"
#include "quorvil/sorting.hpp"
#include "recording.hpp"
#include "register.hpp"
#include "sorting_events.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;
using sorting::pivot;
using sorting::scan;
using sorting_events::kind;

// Every position the engine reports lies in the values, so each is recorded as the int shared by the trace.
struct recording_observer {
    static py::object at(long k) { return recording::position(static_cast<std::size_t>(k)); }

    static void candidates_drawn(long a, long b, long c) { recording::record<kind::candidates>(at(a), at(b), at(c)); }
    static void pivot_chosen(long start, long end, long q, int value) {
        recording::record<kind::pivot>(at(start), at(end), at(q), value);
    }
    static void compared(scan pass, long k, bool precedes) {
        recording::record<kind::compare>(static_cast<int>(pass), at(k), precedes);
    }
    static void pivot_placed(long q, long p) { recording::record<kind::place>(at(q), at(p)); }
    static void swapped(long i, long j) { recording::record<kind::swap>(at(i), at(j)); }
};

// An int whose comparisons are counted by the element itself, so the count does not rely on any hook.
struct counted_int {
    int value;
    static inline unsigned long comparisons = 0;

    friend bool operator<(const counted_int& a, const counted_int& b) {
        ++comparisons;
        return a.value < b.value;
    }
};

// MEDIAN_OF_THREE draws its positions from the engine's generator; seeding it makes a run repeatable.
template <typename Engine>
Engine seeded_engine(pivot strategy, unsigned seed) {
    Engine::generator.seed(seed);
    return Engine(strategy);
}

// A partition of m elements records at most 3.5 m + 3 events: m comparisons that count, at most 2 m in the scans
// (m - 1 steps and two stops for each of at most (m - 1) / 2 swaps and the last round), the swaps, and its
// candidates, pivot and placing. The n - 1 partitions at most hold n + (n - 1) + ... + 2 elements in all, which
// is what they hold when every pivot ends its range. The ints of the n positions, which the trace shares, take less
// than the last 3 n events.
trace_bound quicksort_bound(std::size_t n) {
    const unsigned __int128 partitioned = static_cast<unsigned __int128>(n) * (n + 1) / 2;
    return trace_bound(7 * partitioned / 2 + 3 * static_cast<unsigned __int128>(n));
}

std::pair<py::list, std::vector<int>> trace_quicksort(std::vector<int> values, pivot strategy, unsigned seed) {
    using engine = sorting::quicksort<std::vector<int>, int, recording_observer>;
    const recording events(quicksort_bound(values.size()));
    seeded_engine<engine>(strategy, seed).sort(values);
    return {events.events(), std::move(values)};
}

unsigned long counted_comparisons(const std::vector<int>& values, pivot strategy, unsigned seed) {
    using engine = sorting::quicksort<std::vector<counted_int>, counted_int>;
    std::vector<counted_int> elements;
    elements.reserve(values.size());
    for (int value : values) {
        elements.push_back({value});
    }
    counted_int::comparisons = 0;
    seeded_engine<engine>(strategy, seed).sort(elements);
    return counted_int::comparisons;
}

// Counts what the hook sees, so that every container the module sorts, strings of bytes among them, is
// counted by the very engine that sorts it.
struct counting_observer : sorting::no_observer {
    static inline unsigned long comparisons = 0;
    static void compared(scan, long, bool) { ++comparisons; }
};

template <typename Container, typename Element>
unsigned long comparisons_of(Container values, pivot strategy, unsigned seed) {
    using engine = sorting::quicksort<Container, Element, counting_observer>;
    counting_observer::comparisons = 0;
    seeded_engine<engine>(strategy, seed).sort(values);
    return counting_observer::comparisons;
}

// The lab's container names: the element type follows from the name, not from the values, which may be empty.
unsigned long comparisons(const std::string& container, const py::object& values, pivot strategy, unsigned seed) {
    if (container == "vector_int") {
        return comparisons_of<std::vector<int>, int>(values.cast<std::vector<int>>(), strategy, seed);
    }
    if (container == "vector_float") {
        return comparisons_of<std::vector<float>, float>(values.cast<std::vector<float>>(), strategy, seed);
    }
    if (container == "vector_string") {
        return comparisons_of<std::vector<std::string>, std::string>(values.cast<std::vector<std::string>>(), strategy,
                                                                     seed);
    }
    if (container == "str") {
        return comparisons_of<std::string, char>(values.cast<std::string>(), strategy, seed);
    }
    throw std::invalid_argument("unknown container " + container);
}

// An element that counts the comparisons list.sort makes of it, all of them "<". Written against the C API:
// list.sort calls its comparison slot directly, where a method bound by pybind11 would cost ten times as much
// and take minutes of counting in a run.
//
// Each element counts into the count of the call that made it, not into one shared count: a comparison of the
// values may itself call list_sort_comparisons, or let another thread call it, and its count must not touch
// this one. The elements never outlive that call: only its own list holds them, and the type is not tracked by
// the collector, so no Python code can reach them.
struct counted_object {
    PyObject_HEAD PyObject* value;
    unsigned long* comparisons;
};

PyObject* counted_compare(PyObject* a, PyObject* b, int operation) {
    if (operation != Py_LT || Py_TYPE(a) != Py_TYPE(b)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    ++*reinterpret_cast<counted_object*>(a)->comparisons;
    return PyObject_RichCompare(reinterpret_cast<counted_object*>(a)->value,
                                reinterpret_cast<counted_object*>(b)->value, Py_LT);
}

void counted_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(reinterpret_cast<counted_object*>(self)->value);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyTypeObject* counted_type() {
    static PyType_Slot slots[] = {{Py_tp_richcompare, reinterpret_cast<void*>(counted_compare)},
                                  {Py_tp_dealloc, reinterpret_cast<void*>(counted_dealloc)},
                                  {0, nullptr}};
    static PyType_Spec spec = {"quorvil_lab._trace.counted", sizeof(counted_object), 0, Py_TPFLAGS_DEFAULT, slots};
    static PyObject* type = PyType_FromSpec(&spec);
    if (type == nullptr) {
        throw py::error_already_set();
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

unsigned long list_sort_comparisons(const py::list& values) {
    PyTypeObject* type = counted_type();
    const auto size = static_cast<Py_ssize_t>(values.size());
    unsigned long comparisons = 0;
    py::list wrapped(size);
    for (Py_ssize_t k = 0; k < size; ++k) {
        counted_object* element = PyObject_New(counted_object, type);
        if (element == nullptr) {
            throw py::error_already_set();
        }
        element->value = py::object(values[static_cast<std::size_t>(k)]).release().ptr();
        element->comparisons = &comparisons;
        PyList_SET_ITEM(wrapped.ptr(), k, reinterpret_cast<PyObject*>(element));
    }
    if (PyList_Sort(wrapped.ptr()) != 0) {
        throw py::error_already_set();
    }
    return comparisons;
}

// std::allocator's behaviour in code of this module's own, so that a string of it allocates through the count:
// std::string's allocating code is compiled into the C++ library, which the count does not reach.
template <typename T>
struct allocated_here {
    using value_type = T;
    allocated_here() = default;
    template <typename U>
    explicit allocated_here(const allocated_here<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* address, std::size_t) { ::operator delete(address); }
    friend bool operator==(const allocated_here&, const allocated_here&) { return true; }
    friend bool operator!=(const allocated_here&, const allocated_here&) { return false; }
};

using counted_string = std::basic_string<char, std::char_traits<char>, allocated_here<char>>;

// The most the engine holds while it sorts the container in place, as quorvil's sort of a native vector does.
template <typename Container, typename Element>
std::size_t sort_peak_bytes(Container values, pivot strategy, unsigned seed) {
    auto engine = seeded_engine<sorting::quicksort<Container, Element>>(strategy, seed);
    const counted_allocations count;
    engine.sort(values);
    return count.peak_bytes();
}

// A str reaches the engine as a copy of its bytes, which the binding makes within the call: counted with the sort.
std::size_t str_sort_peak_bytes(const std::string& text, pivot strategy, unsigned seed) {
    auto engine = seeded_engine<sorting::quicksort<counted_string, char>>(strategy, seed);
    const counted_allocations count;
    counted_string copy(text.data(), text.size());
    engine.sort(copy);
    return count.peak_bytes();
}

std::size_t peak_bytes(const std::string& container, const py::object& values, pivot strategy, unsigned seed) {
    if (container == "vector_int") {
        return sort_peak_bytes<std::vector<int>, int>(values.cast<std::vector<int>>(), strategy, seed);
    }
    if (container == "vector_float") {
        return sort_peak_bytes<std::vector<float>, float>(values.cast<std::vector<float>>(), strategy, seed);
    }
    if (container == "vector_string") {
        return sort_peak_bytes<std::vector<std::string>, std::string>(values.cast<std::vector<std::string>>(), strategy,
                                                                      seed);
    }
    if (container == "str") {
        return str_sort_peak_bytes(values.cast<std::string>(), strategy, seed);
    }
    throw std::invalid_argument("unknown container " + container);
}

}  // namespace

void register_sorting(py::module_& module) {
    export_kinds(module, "sorting", sorting_events::kinds);
    // The strategy is passed as its number, so that this module needs no type of quorvil's own.
    const auto strategy = [](int number) { return static_cast<pivot>(number); };
    module.def(
        "quicksort",
        [strategy](std::vector<int> values, int number, unsigned seed) {
            return trace_quicksort(std::move(values), strategy(number), seed);
        },
        py::arg("values"), py::arg("strategy"), py::arg("seed"),
        "The events of quicksort on the values with the strategy's number, and the sorted values.");
    module.def(
        "counted_comparisons",
        [strategy](const std::vector<int>& values, int number, unsigned seed) {
            return counted_comparisons(values, strategy(number), seed);
        },
        py::arg("values"), py::arg("strategy"), py::arg("seed"),
        "The comparisons quicksort makes on the values, as counted by the elements themselves.");
    module.def(
        "comparisons",
        [strategy](const std::string& container, const py::object& values, int number, unsigned seed) {
            return comparisons(container, values, strategy(number), seed);
        },
        py::arg("container"), py::arg("values"), py::arg("strategy"), py::arg("seed"),
        "The comparisons quicksort of the named container makes on the values (a str for 'str').");
    module.def(
        "sort_peak_bytes",
        [strategy](const std::string& container, const py::object& values, int number, unsigned seed) {
            return peak_bytes(container, values, strategy(number), seed);
        },
        py::arg("container"), py::arg("values"), py::arg("strategy"), py::arg("seed"),
        "The most bytes quicksort of the named container allocates at once on the values (a str for 'str').");
    module.def("list_sort_comparisons", &list_sort_comparisons, py::arg("values"),
               "The comparisons list.sort makes on the values.");
}

}  // namespace quorvil::lab
