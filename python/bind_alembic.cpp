#include "python/registration.h"

namespace Vornu::bind {

void register_alembic_exporter(py::module_&) {}

}  // namespace Vornu::bind
