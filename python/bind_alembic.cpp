// The Alembic exporter. The binding layer checks the shapes of what Python passes and
// converts it: positions as an (N, 3) float64 array of any memory layout, index lists as
// Python lists whose elements NumPy turns into one-dimensional int32 arrays, and texture
// coordinates, when given, as one (corners, 2) float64 array (or None) per mesh.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>

#include "io/alembic/alembic_exporter.h"
#include "python/numpy_arrays.h"
#include "python/registration.h"

namespace Vornu::bind {

namespace {

using PositionArray = py::array_t<double, py::array::forcecast>;
using IndexArray = py::array_t<std::int32_t, py::array::forcecast>;

// Rows of an (N, 3) array; the view follows the array's strides, and asking for it raises
// the dimension error for any other number of dimensions.
std::vector<Vector3> positions_from(const PositionArray& array) {
    const auto rows = array.unchecked<2>();
    if (rows.shape(1) != 3) throw std::runtime_error("global_positions must have shape (N, 3)");
    std::vector<Vector3> positions(static_cast<std::size_t>(rows.shape(0)));
    for (py::ssize_t r = 0; r < rows.shape(0); ++r) {
        positions[r] = Vector3(rows(r, 0), rows(r, 1), rows(r, 2));
    }
    return positions;
}

std::vector<int> indices_from(const py::handle& item) {
    const IndexArray array(py::reinterpret_borrow<py::object>(item));
    const auto values = array.unchecked<1>();
    std::vector<int> indices(static_cast<std::size_t>(values.shape(0)));
    for (py::ssize_t i = 0; i < values.shape(0); ++i) indices[i] = values(i);
    return indices;
}

// One (u, v) row per corner of each complete triangle of the mesh's face list, or None.
std::vector<std::vector<UV>> corner_uvs_from(const std::optional<py::list>& uvs,
                                              const std::vector<std::vector<int>>& faces) {
    std::vector<std::vector<UV>> corner_uvs;
    if (!uvs) return corner_uvs;
    const py::list& per_mesh = *uvs;
    if (per_mesh.size() != faces.size()) {
        throw py::value_error("uvs must have one entry per name (" + std::to_string(faces.size()) + "), got " +
                              std::to_string(per_mesh.size()));
    }
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const py::handle item = per_mesh[i];
        if (item.is_none()) {
            corner_uvs.emplace_back();
            continue;
        }
        const auto corners = static_cast<py::ssize_t>(faces[i].size() - faces[i].size() % 3);
        corner_uvs.push_back(
            uvs_from(FloatRows(py::reinterpret_borrow<py::object>(item)), corners, "uvs[" + std::to_string(i) + "]"));
    }
    return corner_uvs;
}

bool open_archive(AlembicExporter& exporter, const std::string& path,
                  const std::vector<std::string>& names, const PositionArray& global_positions,
                  const py::list& global_indices, const py::list& particle_indices, const std::optional<py::list>& uvs) {
    if (global_indices.size() != names.size() || particle_indices.size() != names.size()) {
        throw std::runtime_error(
            "names, global_indices_list, and particle_indices_list must have the same length");
    }
    const std::vector<Vector3> positions = positions_from(global_positions);
    std::vector<std::vector<int>> globals;
    std::vector<std::vector<int>> particles;
    for (std::size_t i = 0; i < names.size(); ++i) {
        globals.push_back(indices_from(global_indices[i]));
        particles.push_back(indices_from(particle_indices[i]));
    }
    return exporter.open(path, names, positions, globals, particles, corner_uvs_from(uvs, globals));
}

void write_frame(AlembicExporter& exporter, const PositionArray& global_positions, double time) {
    exporter.write_frame(positions_from(global_positions), time);
}

}  // namespace

void register_alembic_exporter(py::module_& m) {
    py::class_<AlembicExporter>(
        m, "AlembicExporter",
        "Records an animation of several cloths into one Alembic archive: one mesh per name, one sample per frame.")
        .def(py::init<>(), "An exporter with no archive open, sampling at 1/60 s.")
        .def("open", &open_archive,
             "Starts an archive at path (finishing any open one) with each mesh's particles, faces and first "
             "pose; uvs gives per mesh the (u, v) of each face corner or None. Returns False, with one logged line, "
             "when it cannot.",
             py::arg("path"), py::arg("names"), py::arg("global_positions"), py::arg("global_indices"),
             py::arg("particle_indices"), py::arg("uvs") = py::none())
        .def("write_frame", &write_frame,
             "Appends one pose of every mesh from the (N, 3) positions in m; time is not used.",
             py::arg("global_positions"), py::arg("time"))
        .def("close", &AlembicExporter::close, "Finishes the file; does nothing when none is open.")
        .def("set_frame_time", &AlembicExporter::set_frame_time,
             "Sets the seconds between samples of the archives opened from now on; ValueError unless finite "
             "and above 0.",
             py::arg("frame_time"))
        .def("get_frame_time", &AlembicExporter::get_frame_time,
             "Returns the seconds between samples of the archives opened from now on.");
}

}  // namespace Vornu::bind
