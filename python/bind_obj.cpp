#include "python/registration.h"

namespace Vornu::bind {

void register_obj_loader(py::module_&) {}
void register_obj_exporter(py::module_&) {}

}  // namespace Vornu::bind
