#pragma once
// Squared distances between the primitives of a contact pair, with their gradients and
// Hessians, for a barrier that acts on the unsigned distance.
//
// The closest points of a point and a triangle, or of two segments, lie on one of their
// features, and the squared distance is then one of four smooth forms:
//   PointPoint  s = |u|^2,                            u = p - q
//   PointLine   s = |u|^2 - (u.e)^2 / (e.e),          u = p - e0, e = e1 - e0
//   PointPlane  s = (u.n)^2 / (n.n),  n = a x b,      u = p - t0, a = t1 - t0, b = t2 - t0
//   LineLine    the same form as PointPlane, with     u = b0 - a0, a = a1 - a0, b = b1 - b0
// Which one applies (the closest features) is decided by where the closest points fall:
//   point-triangle: the point's projection on the plane inside the triangle (barycentric
//     weights of the 2 x 2 normal equations all >= 0) gives PointPlane; otherwise the
//     nearest of the three point-segment distances, each PointLine or, past an end of its
//     edge, PointPoint. A triangle of no area (|a x b|^2 <= 1e-12 |a|^2 |b|^2) has no plane:
//     its edges decide.
//   edge-edge: the closest points of the two lines strictly inside both segments (the
//     normal equations' solution in (0, 1)^2) give LineLine; otherwise the minimum over the
//     square's border, the nearest of the four point-segment distances. Lines within
//     |a x b|^2 <= 1e-10 |a|^2 |b|^2 of parallel take the border too: their LineLine form is
//     ill-conditioned there, and the barrier's mollifier has already faded such pairs out.
//
// Derivatives. Each form is written in a few difference vectors r = J x, J a constant matrix
// of +-I blocks, so grad_x s = J^T grad_r s and hess_x s = J^T hess_r s J. With c = u.e,
// q = e.e:
//   PointLine:  s_u = 2u - 2c e/q,          s_e = -2c u/q + 2c^2 e/q^2
//               s_uu = 2I - 2 e e^T/q
//               s_ue = -2 (e u^T + c I)/q + 4c e e^T/q^2
//               s_ee = -2 u u^T/q + 4c (u e^T + e u^T)/q^2 + 2c^2 I/q^2 - 8c^2 e e^T/q^3
// With g = u.n, q = n.n, for PointPlane and LineLine:
//   s_u = 2g n/q,                            w := s_n = 2g u/q - 2g^2 n/q^2
//   s_uu = 2 n n^T/q
//   s_un = 2 (n u^T + g I)/q - 4g n n^T/q^2
//   s_nn = 2 u u^T/q - 4g (u n^T + n u^T)/q^2 - 2g^2 I/q^2 + 8g^2 n n^T/q^3
// and through n = a x b, dn/da = -[b]x, dn/db = [a]x with N = [-[b]x  [a]x]:
//   s_(a,b) = N^T w,  s_u(a,b) = s_un N,
//   s_(a,b)(a,b) = N^T s_nn N + [0  -[w]x; [w]x  0]   (the last from w.(a x b) being bilinear).
// The mollifier's variable X = |ea x eb|^2 is n.n of the same n: X_n = 2n, X_nn = 2I.
#include <array>
#include <cstdint>

#include "core/surface_contacts/contact_pair.h"
#include "core/types.h"

namespace Vornu::surface {

using Vector12 = Eigen::Matrix<double, 12, 1>;
using Matrix12 = Eigen::Matrix<double, 12, 12>;

enum class DistanceForm : std::uint8_t { PointPoint, PointLine, PointPlane, LineLine };

// Which form gives a pair's squared distance, and which of the pair's slots it reads, in the
// form's order: PointPoint (p, q), PointLine (p, e0, e1), PointPlane (p, t0, t1, t2),
// LineLine (a0, a1, b0, b1). Unused slots are 0.
struct ClosestFeatures {
    DistanceForm form = DistanceForm::PointPoint;
    std::array<std::uint8_t, 4> slots{};
    // The squared distance at the positions the features were found for.
    double squared = 0.0;
};

// Degeneracy thresholds of the classification, relative to the edges' squared lengths.
constexpr double kFlatTriangle = 1e-12;
constexpr double kParallelEdges = 1e-10;

ClosestFeatures point_triangle_features(const Vector3& p, const Vector3& t0, const Vector3& t1, const Vector3& t2);
ClosestFeatures edge_edge_features(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1);
// By the pair's kind; a PointPlane pair always takes the plane form.
ClosestFeatures closest_features(PairKind kind, const std::array<Vector3, 4>& x);

// The squared distance by the features' form at other positions (at the positions the
// features were found for, it is features.squared).
double squared_distance(const ClosestFeatures& features, const std::array<Vector3, 4>& x);
// The squared distance's gradient and Hessian over the pair's 12 coordinates (slot order);
// rows of slots the form does not read are zero. Returns the squared distance.
double squared_distance_derivatives(const ClosestFeatures& features, const std::array<Vector3, 4>& x,
                                    Vector12& gradient, Matrix12& hessian);

// Weights w over the slots with sum_i w_i x_i = (closest point of the first primitive) -
// (closest point of the second): the point minus its foot on the triangle or plane, or
// edge a's closest point minus edge b's.
std::array<double, 4> closest_point_weights(const ClosestFeatures& features, const std::array<Vector3, 4>& x);

// X = |(a1 - a0) x (b1 - b0)|^2 of an edge-edge pair, and its derivatives over the slots.
double edge_cross_squared(const std::array<Vector3, 4>& x);
double edge_cross_squared_derivatives(const std::array<Vector3, 4>& x, Vector12& gradient, Matrix12& hessian);

// eps_x of an edge pair from its edges' squared lengths at rest.
inline double mollifier_threshold(double rest_length2_a, double rest_length2_b) {
    return 1e-3 * rest_length2_a * rest_length2_b;
}

}  // namespace Vornu::surface
