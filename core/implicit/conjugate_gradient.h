#pragma once
// The Newton system by conjugate gradients preconditioned with one multigrid V-cycle
// (core/implicit/multigrid.h); for a small cloth the hierarchy is one factorised level, an
// exact solve. It stops once the
// residual, in the preconditioner's norm r . M^-1 r (the energy norm of the error, as far
// as the multigrid is exact), has fallen by the relative tolerance; any iterate started
// from 0 is a descent direction of the step's energy, so a solve cut short still serves
// Newton's method. The hierarchy is built again only when the solves it serves slow down:
// the Hessian changes little from one Newton iteration, or one frame, to the next. Every
// dot product is summed in fixed blocks (core/implicit/ordered_sum.h).
#include "core/implicit/linear_solver.h"
#include "core/implicit/multigrid.h"

namespace Vornu::implicit {

class ConjugateGradient : public LinearSolver {
public:
    bool solve(const LinearSystem& system, std::vector<double>& solution) override;

private:
    Multigrid multigrid;
    std::vector<double> r, z, p, q;
    int iterations = 0;
    // Iterations of the first solve after the last build of the hierarchy (-1: none yet),
    // and whether the next solve builds it again.
    int first_iterations = -1;
    bool rebuild = true;
};

}  // namespace Vornu::implicit
