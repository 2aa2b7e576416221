// The lab's reference work: a quicksort of fixed ints, whose CPU time paces every timed run of the lab.
#include <pybind11/stl.h>

#include <utility>
#include <vector>

#include "quorvil/sorting.hpp"
#include "register.hpp"

namespace quorvil::lab {

namespace {

namespace py = pybind11;

// The same engine and strategy as quorvil's quicksort_int with MIDDLE: a fixed amount of the work the lab measures.
class reference_work {
  public:
    explicit reference_work(std::vector<int> values) : values_(std::move(values)) {}

    // Outside the clock: the copy that `run` sorts.
    void prepare() { scratch_ = values_; }

    void run() { engine_.sort(scratch_); }

  private:
    std::vector<int> values_;
    std::vector<int> scratch_;
    sorting::quicksort<std::vector<int>, int> engine_{sorting::pivot::MIDDLE};
};

}  // namespace

void register_reference(py::module_& module) {
    py::class_<reference_work>(module, "ReferenceWork",
                               "The lab's reference work on fixed values: prepare() copies them, run() sorts the copy.")
        .def(py::init<std::vector<int>>())
        .def("prepare", &reference_work::prepare)
        .def("run", &reference_work::run);
}

}  // namespace quorvil::lab
