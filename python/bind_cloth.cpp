#include "python/registration.h"

namespace Vornu::bind {

void register_triangle(py::module_&) {}
void register_pin_mode(py::module_&) {}
void register_pin(py::module_&) {}
void register_cloth_material(py::module_&) {}
void register_aero_face(py::module_&) {}
void register_force(py::module_&) {}
void register_gravity_force(py::module_&) {}
void register_aerodynamic_force(py::module_&) {}
void register_cloth_mesh(py::module_&) {}
void register_cloth(py::module_&) {}

}  // namespace Vornu::bind
