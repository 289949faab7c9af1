#pragma once
// Solves the Newton system H d = b of an implicit step, H symmetric positive definite
// (core/implicit/incremental_potential.h). A solver may keep what it learnt of the pattern
// (an ordering, a hierarchy) while pattern_version stays the same.
#include <cstdint>
#include <vector>

#include "core/implicit/block_matrix.h"

namespace Vornu::implicit {

class LinearSolver {
public:
    virtual ~LinearSolver() = default;
    // False when the system could not be solved (d is then left unusable).
    // positions: 3 per row, where the particles are (a multigrid's rotations turn about them).
    virtual bool solve(const BlockMatrix& matrix, std::uint64_t pattern_version, const std::vector<double>& positions,
                       const std::vector<double>& b, std::vector<double>& d) = 0;
};

}  // namespace Vornu::implicit
