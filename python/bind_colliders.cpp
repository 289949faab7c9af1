#include "python/registration.h"

namespace Vornu::bind {

void register_collider(py::module_&) {}
void register_plane_collider(py::module_&) {}
void register_sphere_collider(py::module_&) {}
void register_capsule_collider(py::module_&) {}
void register_mesh_collider(py::module_&) {}

}  // namespace Vornu::bind
