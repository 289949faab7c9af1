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
    py::class_<World, std::shared_ptr<World>>(
        m, "World",
        "What a scene holds besides the particles: cloths, colliders and forces by shared handle, and the "
        "gravity, wind, air density and collision thickness settings.")
        .def(py::init<>(), "An empty world.")
        .def("add_cloth", &World::add_cloth, "Appends the cloth (shared, not copied).", py::arg("cloth").none(false))
        .def("add_collider", &World::add_collider, "Appends the collider; the solver applies them in order.",
             py::arg("collider").none(false))
        .def("add_force", &World::add_force, "Appends the force; the solver applies them in order.",
             py::arg("force").none(false))
        .def("clear", &World::clear, "Empties the three lists; the settings stay.")
        .def("add_plane_collider", &World::add_plane_collider,
             "Adds a named plane through position (m) with the given normal and friction.", py::arg("position"),
             py::arg("normal"), py::arg("friction"), py::arg("name"))
        .def("add_sphere_collider", &World::add_sphere_collider,
             "Adds a named sphere of the given centre and radius (m) and friction.", py::arg("center"),
             py::arg("radius"), py::arg("friction"), py::arg("name"))
        .def("add_capsule_collider", &World::add_capsule_collider,
             "Adds a named capsule around the segment start-end (m) of the given radius (m) and friction.",
             py::arg("start"), py::arg("end"), py::arg("radius"), py::arg("friction"), py::arg("name"))
        .def("add_mesh_collider", &World::add_mesh_collider,
             "Adds a named mesh collider read from an OBJ file; RuntimeError when it cannot be read.",
             py::arg("path"), py::arg("friction"), py::arg("name"))
        .def("set_gravity", &World::set_gravity,
             "Sets the gravity setting in m/s^2 (it acts only through a GravityForce).", py::arg("gravity"))
        .def("set_wind", &World::set_wind,
             "Sets the wind setting in m/s (it acts only through an AerodynamicForce).", py::arg("wind"))
        .def("set_air_density", &World::set_air_density, "Sets the air density setting in kg/m^3.",
             py::arg("density"))
        .def("set_thickness", &World::set_thickness,
             "Sets the collision thickness in m: how far the cloth keeps from colliders and from itself.",
             py::arg("thickness"))
        .def("get_thickness", &World::get_thickness, "Returns the collision thickness in m.")
        .def("get_gravity", &World::get_gravity, "Returns the gravity setting in m/s^2.")
        .def("get_wind", &World::get_wind, "Returns the wind setting in m/s.")
        .def("get_air_density", &World::get_air_density, "Returns the air density setting in kg/m^3.")
        .def("get_cloths", &World::get_cloths, "Returns the cloths (shared), as a list.")
        .def("get_colliders", &World::get_colliders, "Returns the colliders (shared, of their own class), as a list.")
        .def("move_collider", &World::move_collider,
             "Gives the collider at index a new pose: position (m) and rotation (x, y, z, w); its motion over "
             "the next frame is what it imparts to the cloth. An index past the end does nothing.",
             py::arg("index"), py::arg("new_position"), py::arg("new_rotation"));
}

}  // namespace Vornu::bind
