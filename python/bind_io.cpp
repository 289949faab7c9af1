#include "python/registration.h"

namespace Vornu::bind {

void register_config_loader(py::module_&) {}
void register_scene_loader(py::module_&) {}
void register_scene_exporter(py::module_&) {}
void register_state_serializer(py::module_&) {}
void register_logger(py::module_&) {}

}  // namespace Vornu::bind
