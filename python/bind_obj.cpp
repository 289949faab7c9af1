// OBJ reader and writer. The reader's binding fills fresh lists and returns them with the
// success flag; on failure both stay empty.
#include <tuple>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "core/solver.h"
#include "io/obj_exporter.h"
#include "io/obj_loader.h"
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

}  // namespace

void register_obj_loader(py::module_& m) {
    py::class_<OBJLoader>(m, "OBJLoader").def_static("load", &load_obj, py::arg("path"));
}

void register_obj_exporter(py::module_& m) {
    py::class_<OBJExporter>(m, "OBJExporter")
        .def(py::init<>())
        .def_static("export_obj", &OBJExporter::export_obj, "Exports a specific cloth instance to an OBJ file",
                    py::arg("filename"), py::arg("cloth"), py::arg("solver"));
}

}  // namespace Vornu::bind
