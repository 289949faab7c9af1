#include "core/implicit/conjugate_gradient.h"

#include <algorithm>
#include <cmath>

#include "core/implicit/ordered_sum.h"

namespace Vornu::implicit {

namespace {
// Newton's method needs directions, not exact solves: a residual cut by a hundred gives the
// same number of Newton iterations as one cut by ten thousand, at less than half the cost.
constexpr double kRelativeTolerance = 1e-2;
constexpr int kMaxIterations = 200;
// The hierarchy is built again once a solve takes this many times the iterations of the
// first solve it served, plus a few.
constexpr double kSlowerBy = 1.5;
constexpr int kSlack = 2;
}  // namespace

bool ConjugateGradient::solve(const LinearSystem& system, std::vector<double>& d) {
    const BlockMatrix& matrix = system.matrix;
    const std::vector<double>& b = system.rhs;
    // A hierarchy of one factorised level is factorised afresh for every system: kept for
    // another, its norm would hide errors along stiff directions that have turned since (a
    // rigid rod's), and a small factorisation costs little.
    if (rebuild || !multigrid.built_for(system.pattern_version) || multigrid.factorised_whole()) {
        multigrid.setup(matrix, system.pattern_version, system.positions);
        first_iterations = -1;
        rebuild = false;
    } else {
        multigrid.refresh(matrix);
    }
    const int n = static_cast<int>(b.size());
    d.assign(n, 0.0);
    r = b;
    multigrid.apply(r, z);
    p = z;
    double rz = ordered_dot(r, z);
    const double limit = std::max(kRelativeTolerance * kRelativeTolerance * rz, system.enough);
    iterations = 0;
    for (int it = 0; it < kMaxIterations; ++it) {
        iterations = it + 1;
        matrix.multiply(p, q);
        const double pq = ordered_dot(p, q);
        if (!(pq > 0.0)) break;
        const double alpha = rz / pq;
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
        for (int k = 0; k < n; ++k) {
            d[k] += alpha * p[k];
            r[k] -= alpha * q[k];
        }
        multigrid.apply(r, z);
        const double next = ordered_dot(r, z);
        if (next <= limit) break;
        const double beta = next / rz;
        rz = next;
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
        for (int k = 0; k < n; ++k) p[k] = z[k] + beta * p[k];
    }
    if (first_iterations < 0) {
        first_iterations = iterations;
    } else if (iterations > kSlowerBy * first_iterations + kSlack) {
        rebuild = true;
    }
    return std::isfinite(rz);
}

}  // namespace Vornu::implicit
