// What every family's events share: a kind is declared once, as a name and its fields, in a table that the
// recording observer emits by and that the trace module gives to Python, so no other code repeats it.
#pragma once

#include <array>
#include <cstddef>

#include <pybind11/pybind11.h>

namespace quorvil::lab {

// One kind of event of a family: `Kind` is the family's enum, `fields` its fields in order, separated by spaces.
template <typename Kind>
struct event_kind {
    Kind kind;
    const char* name;
    const char* fields;
};

constexpr std::size_t field_count(const char* fields) {
    if (*fields == '\0') {
        return 0;
    }
    std::size_t count = 1;
    for (; *fields != '\0'; ++fields) {
        count += *fields == ' ' ? 1 : 0;
    }
    return count;
}

// The table lists the kinds in the enum's order, so that a kind finds its row by its number.
template <typename Kind, std::size_t N>
constexpr bool in_enum_order(const std::array<event_kind<Kind>, N>& kinds) {
    for (std::size_t k = 0; k < N; ++k) {
        if (static_cast<std::size_t>(kinds[k].kind) != k) {
            return false;
        }
    }
    return true;
}

// The family's table as the trace module's `kinds[family]`: a list of (name, (field, ...)).
template <typename Kind, std::size_t N>
void export_kinds(pybind11::module_& module, const char* family, const std::array<event_kind<Kind>, N>& kinds) {
    if (!pybind11::hasattr(module, "kinds")) {
        module.attr("kinds") = pybind11::dict();
    }
    pybind11::list declared;
    for (const event_kind<Kind>& kind : kinds) {
        pybind11::list fields = pybind11::str(kind.fields).attr("split")();
        declared.append(pybind11::make_tuple(kind.name, pybind11::tuple(fields)));
    }
    module.attr("kinds")[family] = declared;
}

}  // namespace quorvil::lab
