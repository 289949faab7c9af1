#pragma once
// A solver's settings, which every method reads: the frame's substeps and the constraint
// passes per substep, and the self-contacts' compliance and friction.
#include "core/solver_defaults.h"

namespace Vornu {

struct SolverSettings {
    int substeps = solver_defaults::kSubsteps;
    int iterations = solver_defaults::kIterations;
    double collision_compliance = solver_defaults::kCollisionCompliance;
    double static_friction = solver_defaults::kContactFriction;
    double dynamic_friction = solver_defaults::kContactFriction;
};

}  // namespace Vornu
