#include "python/registration.h"

namespace Vornu::bind {

void register_fabric_info(py::module_&) {}
void register_collider_info(py::module_&) {}
void register_scene_header(py::module_&) {}
void register_state_info(py::module_&) {}

}  // namespace Vornu::bind
