#include "core/implicit/conjugate_gradient.h"

#include <cmath>

#include "core/implicit/ordered_sum.h"

namespace Vornu::implicit {

namespace {
// Newton's method needs directions, not exact solves: a residual cut by a hundred gives the
// same number of Newton iterations as one cut by ten thousand, at less than half the cost.
constexpr double kRelativeTolerance = 1e-2;
constexpr int kMaxIterations = 200;
}  // namespace

bool ConjugateGradient::solve(const BlockMatrix& matrix, std::uint64_t pattern_version,
                              const std::vector<double>& positions, const std::vector<double>& b,
                              std::vector<double>& d) {
    multigrid.setup(matrix, pattern_version, positions);
    const int n = static_cast<int>(b.size());
    d.assign(n, 0.0);
    r = b;
    const double limit = kRelativeTolerance * kRelativeTolerance * ordered_dot(b, b);
    multigrid.apply(r, z);
    p = z;
    double rz = ordered_dot(r, z);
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
        if (ordered_dot(r, r) <= limit) break;
        multigrid.apply(r, z);
        const double next = ordered_dot(r, z);
        const double beta = next / rz;
        rz = next;
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
        for (int k = 0; k < n; ++k) p[k] = z[k] + beta * p[k];
    }
    return std::isfinite(rz);
}

}  // namespace Vornu::implicit
