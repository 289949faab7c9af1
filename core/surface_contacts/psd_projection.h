#pragma once
// The nearest positive semi-definite matrix to a small symmetric block (in the Frobenius
// norm): its eigenvalues clamped at zero, H+ = V max(L, 0) V^T. Projected Newton assembles
// these blocks, so that every Newton direction is a descent direction.
#include <Eigen/Eigenvalues>

#include <cmath>

namespace Vornu::surface {

template <int N>
Eigen::Matrix<double, N, N> project_to_psd(const Eigen::Matrix<double, N, N>& h) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> eigen(h);
    const Eigen::Matrix<double, N, 1>& values = eigen.eigenvalues();
    // Early out: a block that is already semi-definite is its own projection. (Products of
    // these small fixed sizes are written as lazy products throughout: Eigen's blocked
    // matrix product costs more in packing than it saves at this size.)
    if (values.minCoeff() >= 0.0) return h;
    const Eigen::Matrix<double, N, N>& v = eigen.eigenvectors();
    const Eigen::Matrix<double, N, N> scaled = v * values.cwiseMax(0.0).asDiagonal();
    return scaled.lazyProduct(v.transpose());
}

// The same for a block over K points that a common translation of the points leaves alone
// (each row of 3 x 3 blocks sums to zero), as the Hessian of any function of their
// differences does. Its range lies in the complement of the translations, spanned by the
// orthonormal columns of Q = V (x) I3, V the Helmert basis of the vectors over K points
// with zero sum, so H = Q (Q^T H Q) Q^T, and clamping the 3(K - 1) square block Q^T H Q
// clamps H itself: the same result for a smaller eigenproblem (9 x 9 instead of 12 x 12).
template <int K>
Eigen::Matrix<double, 3 * K, 3 * K> project_translation_free_to_psd(const Eigen::Matrix<double, 3 * K, 3 * K>& h) {
    using Basis = Eigen::Matrix<double, 3 * K, 3 * (K - 1)>;
    static const Basis q = [] {
        Basis b = Basis::Zero();
        for (int j = 1; j < K; ++j) {
            const double scale = 1.0 / std::sqrt(static_cast<double>(j * (j + 1)));
            for (int i = 0; i <= j; ++i) {
                const double v = i < j ? scale : -static_cast<double>(j) * scale;
                b.template block<3, 3>(3 * i, 3 * (j - 1)) = v * Eigen::Matrix3d::Identity();
            }
        }
        return b;
    }();
    const Eigen::Matrix<double, 3 * (K - 1), 3 * (K - 1)> reduced = q.transpose().lazyProduct(h).lazyProduct(q);
    return q.lazyProduct(project_to_psd<3 * (K - 1)>(reduced)).lazyProduct(q.transpose());
}

}  // namespace Vornu::surface
