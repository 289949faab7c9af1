// OBJ reader and writer. The reader's bindings fill fresh lists, or arrays, and return them
// with the success flag; on failure they stay empty.
#include <tuple>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "core/solver.h"
#include "io/obj_exporter.h"
#include "io/obj_loader.h"
#include "python/numpy_arrays.h"
#include "python/registration.h"
#include "scene/cloth.h"

namespace Vornu::bind {

namespace {

std::tuple<bool, std::vector<Vector3>, std::vector<int>> load_obj(const std::string& path) {
    std::vector<Vector3> positions;
    std::vector<int> indices;
    const bool ok = OBJLoader::load(path, positions, indices);
    return {ok, std::move(positions), std::move(indices)};
}

// Positions (V, 3) float64, triangles (M, 3) int32, texture coordinates (K, 2) float64 and
// each triangle corner's texture coordinate (M, 3) int32; both texture arrays are empty for a
// file without a complete layout.
std::tuple<bool, py::array_t<double>, py::array_t<std::int32_t>, py::array_t<double>, py::array_t<std::int32_t>>
load_obj_arrays(const std::string& path) {
    std::vector<Vector3> positions;
    std::vector<int> indices;
    UVLayout uvs;
    const bool ok = OBJLoader::load(path, positions, indices, uvs);
    return {ok, vector3_rows(positions), index_rows(indices, 3), uv_rows(uvs.values), index_rows(uvs.corners, 3)};
}

std::tuple<bool, VertexGroups> load_obj_groups(const std::string& path) {
    std::vector<Vector3> positions;
    std::vector<int> indices;
    UVLayout uvs;
    VertexGroups groups;
    const bool ok = OBJLoader::load(path, positions, indices, uvs, groups);
    return {ok, std::move(groups)};
}

}  // namespace

void register_obj_loader(py::module_& m) {
    py::class_<OBJLoader>(m, "OBJLoader", "Reads Wavefront OBJ meshes, polygons split into triangles.")
        .def_static("load", &load_obj,
                    "Returns (ok, positions, indices): the vertices (m) as a list and three vertex indices per "
                    "triangle; both empty when the file cannot be read.",
                    py::arg("path"))
        .def_static("load_arrays", &load_obj_arrays,
                    "Returns (ok, positions (V, 3), triangles (M, 3), uvs (K, 2), uv_indices (M, 3)): the mesh "
                    "with its texture coordinates per triangle corner, which are empty unless every corner has one.",
                    py::arg("path"))
        .def_static("load_groups", &load_obj_groups,
                    "Returns (ok, groups): each \"g\" or \"o\" name with the vertices of its faces, ascending, "
                    "as a dict of lists; empty when the file cannot be read.",
                    py::arg("path"));
}

void register_obj_exporter(py::module_& m) {
    py::class_<OBJExporter>(m, "OBJExporter", "Writes a cloth's current shape as a Wavefront OBJ file.")
        .def(py::init<>(), "A writer; it holds nothing.")
        .def_static("export_obj", &OBJExporter::export_obj,
                    "Exports a specific cloth instance to an OBJ file\n\n"
                    "Positions in m; a cloth with texture coordinates also gets them and per-vertex normals. "
                    "RuntimeError when the file cannot be written.",
                    py::arg("filename"), py::arg("cloth"), py::arg("solver"));
}

}  // namespace Vornu::bind
