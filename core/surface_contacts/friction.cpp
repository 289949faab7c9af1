/*
 * Evaluates the lagged friction potential. lag_friction fixes a pair's closest-point weights,
 * tangent basis, normal force and coefficient once; pair_friction_energy and
 * pair_friction_derivatives then project the weighted motion since step_start onto that basis and
 * apply f0 and its derivatives. friction_energy and friction_terms run these over every pair.
 */
#include "core/surface_contacts/friction.h"

#include "core/surface_contacts/ordered_parallel.h"

namespace Vornu::surface {

double friction_f0(double y, double eps) {
    // !(y < eps) also sends NaN to the linear branch. At y = eps both branches give eps (-eps/3 +
    // eps + eps/3), and at y = 0 the value is eps/3.
    if (!(y < eps)) return y;
    return -y * y * y / (3.0 * eps * eps) + y * y / eps + eps / 3.0;
}

double friction_f1(double y, double eps) {
    // Continuous with the other branch: at y = eps, -1 + 2 = 1.
    if (!(y < eps)) return 1.0;
    return -y * y / (eps * eps) + 2.0 * y / eps;
}

namespace {

// f1(y) / y, finite at y = 0.
double f1_over_y(double y, double eps) {
    // Above eps, y >= eps, so the division is by a positive number whenever eps > 0.
    if (!(y < eps)) return 1.0 / y;
    return -y / (eps * eps) + 2.0 / eps;
}

// (f1'(y) y - f1(y)) / y^3, finite at y = 0 below eps.
double curvature_term(double y, double eps) {
    // Below eps, f1' y - f1 = -y^2 / eps^2, hence -1 / (eps^2 y); this diverges at y = 0, so the
    // caller adds it only for y > 0, where its u u^T factor shrinks as y^2.
    if (!(y < eps)) return -1.0 / (y * y * y);
    return -1.0 / (eps * eps * y);
}

// sum_i w_i (x_i - x_i^t): the relative motion of the pair's closest points over the step.
Vector3 relative_motion(const FrictionPair& pair, const PointArrays& points, const PointArrays& step_start) {
    Vector3 m = Vector3::Zero();
    for (int i = 0; i < 4; ++i) {
        // Slots with zero weight are skipped and their points are never read.
        if (pair.weights[i] != 0.0) m += pair.weights[i] * (points.at(pair.points[i]) - step_start.at(pair.points[i]));
    }
    return m;
}

}  // namespace

FrictionPair lag_friction(const ContactPair& pair, const PointArrays& points, double normal_force, double coefficient) {
    FrictionPair f;
    f.points = pair.points;
    const std::array<Vector3, 4> x = positions_of(pair, points);
    const ClosestFeatures features = closest_features(pair.kind, x);
    f.weights = closest_point_weights(features, x);
    Vector3 normal = Vector3::Zero();
    // The weighted sum is the vector between the closest points, used as the contact normal.
    for (int i = 0; i < 4; ++i) normal += f.weights[i] * x[i];
    // Coincident closest points, or a non-finite vector, get +z, as the tangent plane is arbitrary
    // then.
    if (!(normal.squaredNorm() > 0.0)) normal = Vector3::UnitZ();
    normal.normalize();
    // t1: the coordinate axis least aligned with the normal, made perpendicular to it.
    Vector3 axis = Vector3::Zero();
    int least = 0;
    // The least aligned axis keeps the projection far from zero before normalising. With normal
    // (0,0,1) it is x or y; with x, t1 = (1,0,0) and t2 = n x t1 = (0,1,0).
    normal.cwiseAbs().minCoeff(&least);
    axis[least] = 1.0;
    const Vector3 t1 = (axis - axis.dot(normal) * normal).normalized();
    f.basis.col(0) = t1;
    f.basis.col(1) = normal.cross(t1);
    f.normal_force = normal_force;
    f.coefficient = coefficient;
    return f;
}

double pair_friction_energy(const FrictionPair& pair, const PointArrays& points, const PointArrays& step_start,
                            double eps) {
    // u: the 2-vector tangential slip in the lagged basis.
    const Eigen::Vector2d u = pair.basis.transpose() * relative_motion(pair, points, step_start);
    return pair.coefficient * pair.normal_force * friction_f0(u.norm(), eps);
}

void pair_friction_derivatives(const FrictionPair& pair, const PointArrays& points, const PointArrays& step_start,
                               double eps, PairFriction& out) {
    const Eigen::Vector2d u = pair.basis.transpose() * relative_motion(pair, points, step_start);
    const double y = u.norm();
    const double scale = pair.coefficient * pair.normal_force;
    out.energy = scale * friction_f0(y, eps);
    // The force on the closest points' relative position, and its 3 x 3 stiffness.
    const Vector3 force = scale * f1_over_y(y, eps) * (pair.basis * u);
    Eigen::Matrix2d m = f1_over_y(y, eps) * Eigen::Matrix2d::Identity();
    // Skipped at y = 0, where M is (2/eps) I.
    if (y > 0.0) m += curvature_term(y, eps) * u * u.transpose();
    const Eigen::Matrix3d block = scale * pair.basis * m * pair.basis.transpose();
    for (int i = 0; i < 4; ++i) {
        // Gamma distributes the 3D force and block to each point by its weight.
        out.gradient.segment<3>(3 * i) = pair.weights[i] * force;
        for (int j = 0; j < 4; ++j) out.hessian.block<3, 3>(3 * i, 3 * j) = (pair.weights[i] * pair.weights[j]) * block;
    }
}

double friction_energy(const std::vector<FrictionPair>& pairs, const PointArrays& points, const PointArrays& step_start,
                       double eps) {
    return ordered_sum(static_cast<int>(pairs.size()),
                       [&](int k) { return pair_friction_energy(pairs[k], points, step_start, eps); });
}

void friction_terms(const std::vector<FrictionPair>& pairs, const PointArrays& points, const PointArrays& step_start,
                    double eps, std::vector<PairFriction>& out) {
    // Every out[k] is overwritten, and each block writes its own range of k only.
    out.resize(pairs.size());
    for_each_block(static_cast<int>(pairs.size()), [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) pair_friction_derivatives(pairs[k], points, step_start, eps, out[k]);
    });
}

}  // namespace Vornu::surface
