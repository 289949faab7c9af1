#include "core/solver_methods.h"

#include <stdexcept>

#include "core/implicit/implicit_method.h"
#include "core/xpbd/xpbd_method.h"

namespace Vornu {

namespace {

template <class Method>
std::unique_ptr<SolverMethod> make() {
    return std::make_unique<Method>();
}

struct MethodEntry {
    const char* name;
    std::unique_ptr<SolverMethod> (*make)();
};

constexpr MethodEntry kMethods[] = {
    {"xpbd", &make<XpbdMethod>},
    {"implicit", &make<ImplicitMethod>},
};

}  // namespace

std::unique_ptr<SolverMethod> make_solver_method(const std::string& name) {
    for (const MethodEntry& entry : kMethods) {
        if (name == entry.name) return entry.make();
    }
    std::string known;
    for (const MethodEntry& entry : kMethods) known += (known.empty() ? "" : ", ") + std::string(entry.name);
    throw std::invalid_argument("unknown solver \"" + name + "\" (known: " + known + ")");
}

std::vector<std::string> solver_method_names() {
    std::vector<std::string> names;
    for (const MethodEntry& entry : kMethods) names.emplace_back(entry.name);
    return names;
}

}  // namespace Vornu
