#pragma once
// Pickling of the plain value types (records, materials, pin settings): the state is a tuple
// of the fields in declaration order, so that a copy made by pickle or copy.deepcopy holds
// the same values. A state of the wrong length is refused before anything is built.
#include <pybind11/pybind11.h>

#include <string>

namespace Vornu::bind {

namespace py = pybind11;

inline void check_state(const py::tuple& state, std::size_t fields, const char* type) {
    if (state.size() == fields) return;
    throw py::value_error(std::string("a pickled ") + type + " holds " + std::to_string(fields) + " fields, got " +
                          std::to_string(state.size()));
}

}  // namespace Vornu::bind
