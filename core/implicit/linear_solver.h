#pragma once
// Solves the Newton system H d = b of an implicit step, H symmetric positive definite
// (core/implicit/incremental_potential.h). A solver may keep what it learnt of the pattern
// (an ordering, a hierarchy) while pattern_version stays the same.
#include <cstdint>
#include <vector>

#include "core/implicit/block_matrix.h"

namespace Vornu::implicit {

struct LinearSystem {
    const BlockMatrix& matrix;
    std::uint64_t pattern_version;
    const std::vector<double>& positions;  // 3 per row: where the particles are
    const std::vector<double>& rhs;
    // An iterative solver may stop once r . H^-1 r of its residual r (as far as its
    // preconditioner tells) is this small, however small the right-hand side: an energy,
    // the most the remaining error could still lower the step's (0: only its relative
    // tolerance counts).
    double enough = 0.0;
};

class LinearSolver {
public:
    virtual ~LinearSolver() = default;
    // False when the system could not be solved (the solution is then unusable).
    virtual bool solve(const LinearSystem& system, std::vector<double>& solution) = 0;
};

}  // namespace Vornu::implicit
