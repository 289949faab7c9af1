#pragma once
// One implicit (backward) Euler step: the positions minimise the step's incremental
// potential (core/implicit/incremental_potential.h) by projected Newton
// (core/implicit/newton.h); the velocity is the step's displacement over its length,
//   v = (x - x0) / h,
// then damped by each particle's rate as exp(-c h), so that it decays as exp(-c t) whatever
// the steps. Held particles are carried to their points and keep the velocity that takes.
#include <memory>
#include <vector>

#include "core/implicit/incremental_potential.h"
#include "core/implicit/linear_solver.h"
#include "core/implicit/newton.h"
#include "core/implicit/problem.h"

namespace Vornu::implicit {

class ImplicitEuler {
public:
    ImplicitEuler();
    ~ImplicitEuler();

    // positions and velocities: 3 per particle, at the end of the step.
    NewtonReport step(const Model& model, const StepInput& input, double h, const NewtonSettings& settings,
                      std::vector<double>& positions, std::vector<double>& velocities);

private:
    LinearSolver& linear_solver_for(const Model& model);

    IncrementalPotential potential;
    Newton newton;
    std::unique_ptr<LinearSolver> direct;
    std::unique_ptr<LinearSolver> iterative;
};

}  // namespace Vornu::implicit
