// The summary records the loaders return. Python receives them and cannot create them; every
// attribute is read-only, and a list attribute's elements refer into their parent record.
#include <pybind11/stl.h>

#include "io/scene_header.h"
#include "io/state_info.h"
#include "python/registration.h"

namespace Vornu::bind {

void register_fabric_info(py::module_& m) {
    using Info = SceneHeader::FabricInfo;
    py::class_<Info>(m, "FabricInfo")
        .def_readonly("name", &Info::name)
        .def_readonly("type", &Info::type)
        .def_readonly("rows", &Info::rows)
        .def_readonly("cols", &Info::cols)
        .def_readonly("spacing", &Info::spacing)
        .def_readonly("source", &Info::source)
        .def_readonly("material", &Info::material)
        .def_readonly("pin_mode", &Info::pin_mode);
}

void register_collider_info(py::module_& m) {
    using Info = SceneHeader::ColliderInfo;
    py::class_<Info>(m, "ColliderInfo")
        .def_readonly("name", &Info::name)
        .def_readonly("type", &Info::type)
        .def_readonly("summary", &Info::summary);
}

void register_scene_header(py::module_& m) {
    py::class_<SceneHeader>(m, "SceneHeader")
        .def_readonly("version", &SceneHeader::version)
        .def_readonly("name", &SceneHeader::name)
        .def_readonly("physics_preset", &SceneHeader::physics_preset)
        .def_readonly("fabrics", &SceneHeader::fabrics)
        .def_readonly("colliders", &SceneHeader::colliders);
}

void register_state_info(py::module_& m) {
    py::class_<StateInfo>(m, "StateInfo")
        .def_readonly("version", &StateInfo::version)
        .def_readonly("frame", &StateInfo::frame)
        .def_readonly("timestamp", &StateInfo::timestamp)
        .def_readonly("particle_count", &StateInfo::particle_count);
}

}  // namespace Vornu::bind
