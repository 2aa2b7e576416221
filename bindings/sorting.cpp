// Python bindings of the quicksort engines, the pivot enumeration and the native vectors they sort in place.
#include <pybind11/chrono.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "list_type.hpp"
#include "quorvil/sorting.hpp"
#include "register.hpp"

// Passed by reference to the wrapped vector so that a sort is seen by the caller; no other file of
// the module may convert these three vector types by copy.
QUORVIL_REFUSE_UNINITIALISED(std::vector<int>)
QUORVIL_REFUSE_UNINITIALISED(std::vector<float>)
QUORVIL_REFUSE_UNINITIALISED(std::vector<std::string>)
QUORVIL_REFUSE_UNINITIALISED(quorvil::sorting::pivot)
QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(quorvil::sorting::quicksort)

namespace quorvil::sorting {

// Builds the strategy tables and engines of every engine Python can reach when the library loads.
template class quicksort<std::vector<int>, int>;
template class quicksort<std::vector<float>, float>;
template class quicksort<std::vector<std::string>, std::string>;
template class quicksort<std::string, char>;

}  // namespace quorvil::sorting

namespace quorvil::bindings {

namespace {

namespace py = pybind11;

template <typename Container, typename Element>
void register_quicksort(py::module_& submodule, const char* name) {
    using engine = sorting::quicksort<Container, Element>;
    py::class_<engine>(submodule, name).def(py::init<sorting::pivot>()).def("sort", &engine::sort);
}

}  // namespace

void register_sorting(py::module_& parent) {
    py::module_ submodule = parent.def_submodule("sorting", "Sorting algorithms");

    py::enum_<sorting::pivot>(submodule, "pivot")
        .value("FIRST", sorting::pivot::FIRST)
        .value("MIDDLE", sorting::pivot::MIDDLE)
        .value("LAST", sorting::pivot::LAST)
        .value("MEDIAN_OF_THREE", sorting::pivot::MEDIAN_OF_THREE);

    // The vector types are bound afterwards, so these signatures name the native vector types.
    register_quicksort<std::vector<int>, int>(submodule, "quicksort_int");
    register_quicksort<std::vector<float>, float>(submodule, "quicksort_float");
    register_quicksort<std::vector<std::string>, std::string>(submodule, "quicksort_vec_string");
    register_quicksort<std::string, char>(submodule, "quicksort_string");

    register_list_type<std::vector<int>>(submodule, "vector_int");
    register_list_type<std::vector<float>>(submodule, "vector_float");
    register_list_type<std::vector<std::string>>(submodule, "vector_string");

    py::implicitly_convertible<py::list, std::vector<int>>();
    py::implicitly_convertible<py::list, std::vector<float>>();
    py::implicitly_convertible<py::list, std::vector<std::string>>();
}

}  // namespace quorvil::bindings
