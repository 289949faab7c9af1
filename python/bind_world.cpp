// World: constructor and methods. Registered before Cloth, so signatures that mention a
// cloth show the engine's type name.
#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "core/force.h"
#include "python/registration.h"
#include "scene/cloth.h"
#include "scene/collider.h"
#include "scene/world.h"

namespace Vornu::bind {

void register_world(py::module_& m) {
    py::class_<World, std::shared_ptr<World>>(m, "World")
        .def(py::init<>())
        .def("add_cloth", &World::add_cloth, py::arg("cloth").none(false))
        .def("add_collider", &World::add_collider, py::arg("collider").none(false))
        .def("add_force", &World::add_force, py::arg("force").none(false))
        .def("clear", &World::clear)
        .def("add_plane_collider", &World::add_plane_collider, py::arg("position"), py::arg("normal"),
             py::arg("friction"), py::arg("name"))
        .def("add_sphere_collider", &World::add_sphere_collider, py::arg("center"), py::arg("radius"),
             py::arg("friction"), py::arg("name"))
        .def("add_capsule_collider", &World::add_capsule_collider, py::arg("start"), py::arg("end"),
             py::arg("radius"), py::arg("friction"), py::arg("name"))
        .def("add_mesh_collider", &World::add_mesh_collider, py::arg("path"), py::arg("friction"),
             py::arg("name"))
        .def("set_gravity", &World::set_gravity, py::arg("gravity"))
        .def("set_wind", &World::set_wind, py::arg("wind"))
        .def("set_air_density", &World::set_air_density, py::arg("density"))
        .def("set_thickness", &World::set_thickness, py::arg("thickness"))
        .def("get_thickness", &World::get_thickness)
        .def("get_gravity", &World::get_gravity)
        .def("get_wind", &World::get_wind)
        .def("get_air_density", &World::get_air_density)
        .def("get_cloths", &World::get_cloths)
        .def("get_colliders", &World::get_colliders)
        .def("move_collider", &World::move_collider, py::arg("index"), py::arg("new_position"),
             py::arg("new_rotation"));
}

}  // namespace Vornu::bind
