// Refuses Python objects of the module's classes whose __init__ never ran, instead of passing them to native code.
#pragma once

#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace quorvil::bindings {

// The binding library's caster for a class bound by reference, except that an object made by
// __new__ alone raises TypeError. Left to itself, the library would allocate raw storage for such an
// object on first use and pass it on as if a constructor had filled it.
template <typename T>
class initialised_caster : public pybind11::detail::type_caster_base<T> {
  public:
    bool load(pybind11::handle source, bool convert) {
        // The library would pass None on as a null pointer, which a method would take as its self.
        if (source.is_none()) {
            return false;
        }
        return this->template load_impl<initialised_caster>(source, convert);
    }

    // Called by load_impl for every object it accepts, before anything reads the object.
    void load_value(pybind11::detail::value_and_holder&& object) {
        if (object.value_ptr() == nullptr) {
            const auto* type = object.type != nullptr ? object.type : this->typeinfo;
            throw pybind11::type_error("uninitialised " + std::string(type->type->tp_name) +
                                       " object: __init__ was not called");
        }
        pybind11::detail::type_caster_base<T>::load_value(std::move(object));
    }
};

}  // namespace quorvil::bindings

// Every function, method and operator that receives a T (by reference, pointer or value, self included)
// refuses an uninitialised object. Use it at global scope before anything converts a T, once per class.
#define QUORVIL_REFUSE_UNINITIALISED(...)                                                          \
    PYBIND11_NAMESPACE_BEGIN(PYBIND11_NAMESPACE)                                                   \
    namespace detail {                                                                             \
    template <>                                                                                    \
    class type_caster<__VA_ARGS__> : public quorvil::bindings::initialised_caster<__VA_ARGS__> {}; \
    }                                                                                              \
    PYBIND11_NAMESPACE_END(PYBIND11_NAMESPACE)

// The same for every class made from a class template whose parameters are all types, whatever its arguments.
#define QUORVIL_REFUSE_UNINITIALISED_TEMPLATE(TEMPLATE)                                                          \
    PYBIND11_NAMESPACE_BEGIN(PYBIND11_NAMESPACE)                                                                 \
    namespace detail {                                                                                           \
    template <typename... Types>                                                                                 \
    class type_caster<TEMPLATE<Types...>> : public quorvil::bindings::initialised_caster<TEMPLATE<Types...>> {}; \
    }                                                                                                            \
    PYBIND11_NAMESPACE_END(PYBIND11_NAMESPACE)
