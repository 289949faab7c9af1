#pragma once
// Engine lists as NumPy arrays and back, for the bindings that hand whole arrays to Python:
// rows of indices as int32, of coordinates as float64. Arrays passed in are checked for their
// shape here, with a message that names the argument and the shape it needs.
#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"
#include "scene/uv_layout.h"

namespace Vornu::bind {

namespace py = pybind11;

using IndexRows = py::array_t<std::int32_t, py::array::forcecast | py::array::c_style>;
using FloatRows = py::array_t<double, py::array::forcecast | py::array::c_style>;

// A flat list as rows of `width` entries (a trailing partial row is left out).
inline py::array_t<std::int32_t> index_rows(const std::vector<int>& flat, py::ssize_t width) {
    const py::ssize_t rows = static_cast<py::ssize_t>(flat.size()) / width;
    py::array_t<std::int32_t> out({rows, width});
    std::int32_t* data = out.mutable_data();
    for (py::ssize_t k = 0; k < rows * width; ++k) data[k] = flat[static_cast<std::size_t>(k)];
    return out;
}

inline py::array_t<std::int32_t> index_array(const std::vector<int>& values) {
    py::array_t<std::int32_t> out(static_cast<py::ssize_t>(values.size()));
    std::int32_t* data = out.mutable_data();
    for (std::size_t k = 0; k < values.size(); ++k) data[k] = values[k];
    return out;
}

inline py::array_t<double> vector3_rows(const std::vector<Vector3>& vectors) {
    py::array_t<double> out({static_cast<py::ssize_t>(vectors.size()), py::ssize_t{3}});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        for (py::ssize_t k = 0; k < 3; ++k) view(i, k) = vectors[i][k];
    }
    return out;
}

inline py::array_t<double> uv_rows(const std::vector<UV>& uvs) {
    py::array_t<double> out({static_cast<py::ssize_t>(uvs.size()), py::ssize_t{2}});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < uvs.size(); ++i) {
        view(i, 0) = uvs[i].u;
        view(i, 1) = uvs[i].v;
    }
    return out;
}

// py::value_error unless `array` is two-dimensional with `width` columns and, when `rows` is
// not negative, that many rows.
inline void check_shape(const py::array& array, py::ssize_t rows, py::ssize_t width, const std::string& what) {
    const bool fits = array.ndim() == 2 && array.shape(1) == width && (rows < 0 || array.shape(0) == rows);
    if (fits) return;
    const std::string row_text = rows < 0 ? "N" : std::to_string(rows);
    throw py::value_error(what + " must have shape (" + row_text + ", " + std::to_string(width) + ")");
}

inline std::vector<UV> uvs_from(const FloatRows& rows, py::ssize_t count, const std::string& what) {
    check_shape(rows, count, 2, what);
    std::vector<UV> uvs(static_cast<std::size_t>(rows.shape(0)));
    const double* data = rows.data();
    for (std::size_t i = 0; i < uvs.size(); ++i) uvs[i] = UV{data[2 * i], data[2 * i + 1]};
    return uvs;
}

}  // namespace Vornu::bind
