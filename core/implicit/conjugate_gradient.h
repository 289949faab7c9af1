#pragma once
// The Newton system by conjugate gradients preconditioned with one multigrid V-cycle
// (core/implicit/multigrid.h), for cloths too large to factorise. It stops once the
// residual has fallen by the relative tolerance; any iterate of conjugate gradients started
// from 0 is a descent direction of the step's energy, so a solve cut short still serves
// Newton's method. The hierarchy's values are computed again for each solve. Every dot
// product is summed in fixed blocks (core/implicit/ordered_sum.h).
#include "core/implicit/linear_solver.h"
#include "core/implicit/multigrid.h"

namespace Vornu::implicit {

class ConjugateGradient : public LinearSolver {
public:
    bool solve(const BlockMatrix& matrix, std::uint64_t pattern_version, const std::vector<double>& positions,
               const std::vector<double>& b, std::vector<double>& d) override;
    int last_iterations() const { return iterations; }

private:
    Multigrid multigrid;
    std::vector<double> r, z, p, q;
    int iterations = 0;
};

}  // namespace Vornu::implicit
