#pragma once
// The nearest positive semi-definite matrix to a small symmetric block (in the Frobenius
// norm): its eigenvalues clamped at zero, H+ = V max(L, 0) V^T. Projected Newton assembles
// these blocks, so that every Newton direction is a descent direction.
#include <Eigen/Eigenvalues>

namespace Vornu::surface {

template <int N>
Eigen::Matrix<double, N, N> project_to_psd(const Eigen::Matrix<double, N, N>& h) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> eigen(h);
    const Eigen::Matrix<double, N, 1>& values = eigen.eigenvalues();
    // Early out: a block that is already semi-definite is its own projection.
    if (values.minCoeff() >= 0.0) return h;
    const Eigen::Matrix<double, N, N>& v = eigen.eigenvectors();
    return v * values.cwiseMax(0.0).asDiagonal() * v.transpose();
}

}  // namespace Vornu::surface
