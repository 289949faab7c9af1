#pragma once
// The solving methods by name: one table of names and factories (solver_methods.cpp). A new
// method is its own files plus one line in that table.
#include <memory>
#include <string>
#include <vector>

#include "core/solver_method.h"

namespace Vornu {

// The method named `name`; std::invalid_argument for a name the table does not hold:
//   unknown solver "foo" (known: xpbd)
std::unique_ptr<SolverMethod> make_solver_method(const std::string& name);
// The registered names, in the table's order.
std::vector<std::string> solver_method_names();

}  // namespace Vornu
