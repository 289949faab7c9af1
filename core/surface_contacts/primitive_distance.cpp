/*
 * Measures the squared distance between a point and a triangle, or between two edges, and
 * differentiates it. The first step picks the closest pair of features and records it as a
 * ClosestFeatures: a DistanceForm plus slots naming which of the four points (0 through 3) play
 * which role. squared_distance, squared_distance_derivatives and closest_point_weights then
 * re-evaluate that one form at any positions through the same slots. Each form is written over a
 * few reduced vectors, such as u, a and b. Its gradient and Hessian are taken there, chained to
 * point coordinates through a constant linear map J, and scattered into the pair's 12 coordinates.
 */
#include "core/surface_contacts/primitive_distance.h"

#include <algorithm>

namespace Vornu::surface {

namespace {

using Matrix3 = Eigen::Matrix3d;
using Matrix9 = Eigen::Matrix<double, 9, 9>;
using Vector9 = Eigen::Matrix<double, 9, 1>;
using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

// Returns the matrix m with m * w equal to v cross w. Eigen's comma initializer fills it row by
// row.
Matrix3 cross_matrix(const Vector3& v) {
    Matrix3 m;
    m << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
    return m;
}

// Unused trailing slots default to 0. They are only read by forms that need four points.
ClosestFeatures features(double squared, DistanceForm form, int s0, int s1, int s2 = 0, int s3 = 0) {
    ClosestFeatures f;
    f.squared = squared;
    f.form = form;
    f.slots = {static_cast<std::uint8_t>(s0), static_cast<std::uint8_t>(s1), static_cast<std::uint8_t>(s2),
               static_cast<std::uint8_t>(s3)};
    return f;
}


// The point in slot sp against the segment in slots s0, s1: PointLine while the foot falls
// strictly inside, PointPoint with the nearer end otherwise (and for a segment of no length).
ClosestFeatures point_segment(const Vector3& p, const Vector3& e0, const Vector3& e1, int sp, int s0, int s1) {
    const Vector3 e = e1 - e0;
    const Vector3 u = p - e0;
    const double q = e.squaredNorm();
    const double c = u.dot(e);
    // The case !(q > 0.0) also rejects a NaN length. For c <= 0 the foot falls at or before e0, so
    // e0 is nearest.
    if (!(q > 0.0) || c <= 0.0) return features(u.squaredNorm(), DistanceForm::PointPoint, sp, s0);
    if (c >= q) return features((p - e1).squaredNorm(), DistanceForm::PointPoint, sp, s1);
    // Example: e0=(0,0,0), e1=(2,0,0), p=(1,1,0) gives q=4 and c=2, which is strictly inside. Then
    // u cross e = (0,0,-2), and the squared distance is 4/4 = 1.
    return features(u.cross(e).squaredNorm() / q, DistanceForm::PointLine, sp, s0, s1);
}

const ClosestFeatures& nearest(const ClosestFeatures& a, const ClosestFeatures& b) {
    // On a tie the first argument is kept, so the earlier candidate in a call chain wins
    // deterministically.
    return b.squared < a.squared ? b : a;
}

// s = (u.n)^2 / (n.n), n = a x b, over r = (u, a, b): see the header.
double plane_form(const Vector3& u, const Vector3& a, const Vector3& b, Vector9& g, Matrix9& h) {
    // The derivative of n = a x b is -[b]x da + [a]x db, which N encodes. w is the gradient of s
    // with respect to n.
    const Vector3 n = a.cross(b);
    const double q = n.squaredNorm();
    const double gn = u.dot(n);
    const Vector3 w = (2.0 * gn / q) * u - (2.0 * gn * gn / (q * q)) * n;
    Eigen::Matrix<double, 3, 6> N;
    N << -cross_matrix(b), cross_matrix(a);
    const Matrix3 I = Matrix3::Identity();
    const Matrix3 nn = n * n.transpose();
    const Matrix3 s_uu = (2.0 / q) * nn;
    const Matrix3 s_un = (2.0 / q) * (n * u.transpose() + gn * I) - (4.0 * gn / (q * q)) * nn;
    const Matrix3 s_nn = (2.0 / q) * u * u.transpose() - (4.0 * gn / (q * q)) * (u * n.transpose() + n * u.transpose()) -
                         (2.0 * gn * gn / (q * q)) * I + (8.0 * gn * gn / (q * q * q)) * nn;
    g.head<3>() = (2.0 * gn / q) * n;
    g.tail<6>() = N.transpose() * w;
    h.topLeftCorner<3, 3>() = s_uu;
    h.block<3, 6>(0, 3) = s_un * N;
    h.block<6, 3>(3, 0) = h.block<3, 6>(0, 3).transpose();
    Matrix6 s_ab = N.transpose() * s_nn * N;
    const Matrix3 wx = cross_matrix(w);
    // Because n is bilinear in a and b, its second derivative contracted with w adds these skew
    // cross blocks to the a-b part of the Hessian.
    s_ab.block<3, 3>(0, 3) -= wx;
    s_ab.block<3, 3>(3, 0) += wx;
    h.bottomRightCorner<6, 6>() = s_ab;
    return gn * gn / q;
}

// s = |u|^2 - (u.e)^2 / (e.e) over r = (u, e).
double line_form(const Vector3& u, const Vector3& e, Vector6& g, Matrix6& h) {
    const double c = u.dot(e);
    const double q = e.squaredNorm();
    const Matrix3 I = Matrix3::Identity();
    const Matrix3 ee = e * e.transpose();
    g.head<3>() = 2.0 * u - (2.0 * c / q) * e;
    g.tail<3>() = -(2.0 * c / q) * u + (2.0 * c * c / (q * q)) * e;
    h.topLeftCorner<3, 3>() = 2.0 * I - (2.0 / q) * ee;
    h.topRightCorner<3, 3>() = -(2.0 / q) * (e * u.transpose() + c * I) + (4.0 * c / (q * q)) * ee;
    h.bottomLeftCorner<3, 3>() = h.topRightCorner<3, 3>().transpose();
    h.bottomRightCorner<3, 3>() = -(2.0 / q) * u * u.transpose() +
                                  (4.0 * c / (q * q)) * (u * e.transpose() + e * u.transpose()) +
                                  (2.0 * c * c / (q * q)) * I - (8.0 * c * c / (q * q * q)) * ee;
    // The value |u x e|^2 / q equals |u|^2 - c^2/q by Lagrange's identity, but is evaluated in the
    // cross-product form.
    return u.cross(e).squaredNorm() / q;
}

// J of r = J x for each form, over the form's own points in its order.
Eigen::Matrix<double, 9, 12> plane_map() {
    const Matrix3 I = Matrix3::Identity();
    Eigen::Matrix<double, 9, 12> j = Eigen::Matrix<double, 9, 12>::Zero();
    // Columns are the form's own points in order (p, t0, t1, t2), three coordinates each.
    j.block<3, 3>(0, 0) = I;  // u = p - t0
    j.block<3, 3>(0, 3) = -I;
    j.block<3, 3>(3, 3) = -I;  // a = t1 - t0
    j.block<3, 3>(3, 6) = I;
    j.block<3, 3>(6, 3) = -I;  // b = t2 - t0
    j.block<3, 3>(6, 9) = I;
    return j;
}

Eigen::Matrix<double, 9, 12> line_line_map() {
    const Matrix3 I = Matrix3::Identity();
    Eigen::Matrix<double, 9, 12> j = Eigen::Matrix<double, 9, 12>::Zero();
    // Points are ordered (a0, a1, b0, b1). The line-line distance (u.n)^2/|n|^2 with n = a x b has
    // the same shape as the point-plane form, so both share plane_form.
    j.block<3, 3>(0, 0) = -I;  // u = b0 - a0
    j.block<3, 3>(0, 6) = I;
    j.block<3, 3>(3, 0) = -I;  // a = a1 - a0
    j.block<3, 3>(3, 3) = I;
    j.block<3, 3>(6, 6) = -I;  // b = b1 - b0
    j.block<3, 3>(6, 9) = I;
    return j;
}

Eigen::Matrix<double, 6, 9> point_line_map() {
    const Matrix3 I = Matrix3::Identity();
    Eigen::Matrix<double, 6, 9> j = Eigen::Matrix<double, 6, 9>::Zero();
    j.block<3, 3>(0, 0) = I;  // u = p - e0
    j.block<3, 3>(0, 3) = -I;
    j.block<3, 3>(3, 3) = -I;  // e = e1 - e0
    j.block<3, 3>(3, 6) = I;
    return j;
}

Eigen::Matrix<double, 6, 12> edge_pair_map() {
    const Matrix3 I = Matrix3::Identity();
    Eigen::Matrix<double, 6, 12> j = Eigen::Matrix<double, 6, 12>::Zero();
    // The row for u is omitted; only the two edge directions enter |a x b|^2.
    j.block<3, 3>(0, 0) = -I;  // a = a1 - a0
    j.block<3, 3>(0, 3) = I;
    j.block<3, 3>(3, 6) = -I;  // b = b1 - b0
    j.block<3, 3>(3, 9) = I;
    return j;
}

// Adds a form's derivatives over its k points to the pair's 12 coordinates through its slots.
template <int K>
void scatter(const ClosestFeatures& f, const Eigen::Matrix<double, 3 * K, 1>& g,
             const Eigen::Matrix<double, 3 * K, 3 * K>& h, Vector12& gradient, Matrix12& hessian) {
    // Both outputs are overwritten. Form point i lands in the 3-coordinate block of slot
    // f.slots[i]; K is 2, 3 or 4 depending on the form.
    gradient.setZero();
    hessian.setZero();
    for (int i = 0; i < K; ++i) {
        gradient.segment<3>(3 * f.slots[i]) += g.template segment<3>(3 * i);
        for (int j = 0; j < K; ++j) {
            hessian.block<3, 3>(3 * f.slots[i], 3 * f.slots[j]) += h.template block<3, 3>(3 * i, 3 * j);
        }
    }
}

}  // namespace

ClosestFeatures point_triangle_features(const Vector3& p, const Vector3& t0, const Vector3& t1, const Vector3& t2) {
    const Vector3 a = t1 - t0;
    const Vector3 b = t2 - t0;
    const double aa = a.squaredNorm();
    const double bb = b.squaredNorm();
    const Vector3 n = a.cross(b);
    const double q = n.squaredNorm();
    // Since q = aa*bb*sin^2 of the corner angle, this rejects nearly flat triangles by angle,
    // independent of size. Those fall through to the edge search.
    if (q > kFlatTriangle * aa * bb) {
        // Barycentric weights of the projection, times q (the normal equations' determinant).
        const Vector3 u = p - t0;
        const double ab = a.dot(b);
        const double au = a.dot(u);
        const double bu = b.dot(u);
        // Solving the 2x2 normal equations whose determinant is aa*bb - ab^2 = q gives the weights
        // scaled by q, which avoids a division before the inside test.
        const double w1 = bb * au - ab * bu;
        const double w2 = aa * bu - ab * au;
        if (w1 >= 0.0 && w2 >= 0.0 && w1 + w2 <= q) {
            const double g = u.dot(n);
            // Example: corners (0,0,0), (1,0,0), (0,1,0) with p=(0.25,0.25,1) give q=1 and
            // w1=w2=0.25. The sum 0.5 is at most q, so the form is PointPlane with squared
            // distance 1.
            return features(g * g / q, DistanceForm::PointPlane, 0, 1, 2, 3);
        }
    }
    // Slot 0 is p and slots 1 to 3 are t0 to t2. Each edge passes its own slots, so a fallback
    // form names the right corners.
    return nearest(nearest(point_segment(p, t0, t1, 0, 1, 2), point_segment(p, t1, t2, 0, 2, 3)),
                   point_segment(p, t2, t0, 0, 3, 1));
}

ClosestFeatures edge_edge_features(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1) {
    const Vector3 a = a1 - a0;
    const Vector3 b = b1 - b0;
    const double aa = a.squaredNorm();
    const double bb = b.squaredNorm();
    const Vector3 n = a.cross(b);
    const double q = n.squaredNorm();
    // This applies the same size-independent angle test as for triangles. Near-parallel edges skip
    // the line-line form, whose division by q would be ill conditioned.
    if (q > kParallelEdges * aa * bb) {
        // The lines' closest parameters, times q.
        const Vector3 w = a0 - b0;
        const double ab = a.dot(b);
        const double aw = a.dot(w);
        const double bw = b.dot(w);
        const double s = ab * bw - bb * aw;
        const double t = aa * bw - ab * aw;
        // Strict bounds send closest points at an end of either segment to the point-segment
        // candidates, so LineLine is used only for interior closest points on both edges.
        if (s > 0.0 && s < q && t > 0.0 && t < q) {
            const double g = w.dot(n);
            return features(g * g / q, DistanceForm::LineLine, 0, 1, 2, 3);
        }
    }
    return nearest(nearest(point_segment(a0, b0, b1, 0, 2, 3), point_segment(a1, b0, b1, 1, 2, 3)),
                   nearest(point_segment(b0, a0, a1, 2, 0, 1), point_segment(b1, a0, a1, 3, 0, 1)));
}

ClosestFeatures closest_features(PairKind kind, const std::array<Vector3, 4>& x) {
    switch (kind) {
        case PairKind::PointTriangle:
            return point_triangle_features(x[0], x[1], x[2], x[3]);
        case PairKind::EdgeEdge:
            return edge_edge_features(x[0], x[1], x[2], x[3]);
        case PairKind::PointPlane:
            break;
    }
    // For PointPlane the form is fixed, with p in slot 0 and the plane through slots 1 to 3, so
    // only its value is computed.
    ClosestFeatures plane = features(0.0, DistanceForm::PointPlane, 0, 1, 2, 3);
    plane.squared = squared_distance(plane, x);
    return plane;
}

// The stored form and slots are re-evaluated at x without re-selecting the closest features.
double squared_distance(const ClosestFeatures& f, const std::array<Vector3, 4>& x) {
    const Vector3& x0 = x[f.slots[0]];
    const Vector3& x1 = x[f.slots[1]];
    switch (f.form) {
        case DistanceForm::PointPoint:
            return (x0 - x1).squaredNorm();
        case DistanceForm::PointLine: {
            const Vector3 e = x[f.slots[2]] - x1;
            return (x0 - x1).cross(e).squaredNorm() / e.squaredNorm();
        }
        case DistanceForm::PointPlane: {
            const Vector3 n = (x[f.slots[2]] - x1).cross(x[f.slots[3]] - x1);
            const double g = (x0 - x1).dot(n);
            return g * g / n.squaredNorm();
        }
        case DistanceForm::LineLine: {
            const Vector3& x2 = x[f.slots[2]];
            // The normal is a x b for the edges x0x1 and x2x3. Its squared projection of x2 - x0,
            // divided by |n|^2, is the squared distance between the lines.
            const Vector3 n = (x1 - x0).cross(x[f.slots[3]] - x2);
            const double g = (x2 - x0).dot(n);
            return g * g / n.squaredNorm();
        }
    }
    return 0.0;
}

double squared_distance_derivatives(const ClosestFeatures& f, const std::array<Vector3, 4>& x, Vector12& gradient,
                                    Matrix12& hessian) {
    switch (f.form) {
        case DistanceForm::PointPoint: {
            const Vector3 u = x[f.slots[0]] - x[f.slots[1]];
            Vector6 g;
            g << 2.0 * u, -2.0 * u;
            Matrix6 h;
            // Derivatives of |x0 - x1|^2 are 2u and -2u, with constant Hessian blocks of plus and
            // minus 2I.
            const Matrix3 I2 = 2.0 * Matrix3::Identity();
            h << I2, -I2, -I2, I2;
            scatter<2>(f, g, h, gradient, hessian);
            return u.squaredNorm();
        }
        case DistanceForm::PointLine: {
            // These maps are built once, on first use, as function-local statics.
            static const Eigen::Matrix<double, 6, 9> J = point_line_map();
            Vector6 gr;
            Matrix6 hr;
            const double s = line_form(x[f.slots[0]] - x[f.slots[1]], x[f.slots[2]] - x[f.slots[1]], gr, hr);
            const Vector9 g = J.transpose().lazyProduct(gr);
            const Matrix9 h = J.transpose().lazyProduct(hr).lazyProduct(J);
            scatter<3>(f, g, h, gradient, hessian);
            return s;
        }
        case DistanceForm::PointPlane:
        case DistanceForm::LineLine: {
            static const Eigen::Matrix<double, 9, 12> plane_J = plane_map();
            static const Eigen::Matrix<double, 9, 12> line_J = line_line_map();
            const bool plane = f.form == DistanceForm::PointPlane;
            const Vector3& x0 = x[f.slots[0]];
            const Vector3& x1 = x[f.slots[1]];
            const Vector3& x2 = x[f.slots[2]];
            const Vector3& x3 = x[f.slots[3]];
            Vector9 gr;
            Matrix9 hr;
            const double s = plane ? plane_form(x0 - x1, x2 - x1, x3 - x1, gr, hr)
                                   : plane_form(x2 - x0, x1 - x0, x3 - x2, gr, hr);
            const Eigen::Matrix<double, 9, 12>& J = plane ? plane_J : line_J;
            const Vector12 g = J.transpose().lazyProduct(gr);
            const Matrix12 h = J.transpose().lazyProduct(hr).lazyProduct(J);
            scatter<4>(f, g, h, gradient, hessian);
            return s;
        }
    }
    return 0.0;
}

// The weights satisfy sum_k w[k] * x[k] = the vector from the second closest point to the first,
// and they always sum to zero. For example, PointLine gives x0 - ((1-t) x1 + t x2).
std::array<double, 4> closest_point_weights(const ClosestFeatures& f, const std::array<Vector3, 4>& x) {
    std::array<double, 4> w{0.0, 0.0, 0.0, 0.0};
    const Vector3& x0 = x[f.slots[0]];
    const Vector3& x1 = x[f.slots[1]];
    switch (f.form) {
        case DistanceForm::PointPoint:
            w[f.slots[0]] = 1.0;
            w[f.slots[1]] = -1.0;
            break;
        case DistanceForm::PointLine: {
            const Vector3 e = x[f.slots[2]] - x1;
            const double t = (x0 - x1).dot(e) / e.squaredNorm();
            w[f.slots[0]] = 1.0;
            w[f.slots[1]] = -(1.0 - t);
            w[f.slots[2]] = -t;
            break;
        }
        case DistanceForm::PointPlane: {
            const Vector3 a = x[f.slots[2]] - x1;
            const Vector3 b = x[f.slots[3]] - x1;
            const Vector3 u = x0 - x1;
            const double q = a.cross(b).squaredNorm();
            const double ab = a.dot(b);
            // These are the same q-scaled barycentric weights as in point_triangle_features,
            // divided out here. They are unclamped, so they extrapolate if the form is evaluated
            // where the foot leaves the triangle.
            const double b1 = (b.squaredNorm() * a.dot(u) - ab * b.dot(u)) / q;
            const double b2 = (a.squaredNorm() * b.dot(u) - ab * a.dot(u)) / q;
            w[f.slots[0]] = 1.0;
            w[f.slots[1]] = -(1.0 - b1 - b2);
            w[f.slots[2]] = -b1;
            w[f.slots[3]] = -b2;
            break;
        }
        case DistanceForm::LineLine: {
            const Vector3 a = x1 - x0;
            const Vector3 b = x[f.slots[3]] - x[f.slots[2]];
            const Vector3 d = x0 - x[f.slots[2]];
            const double q = a.cross(b).squaredNorm();
            const double ab = a.dot(b);
            // The line parameters use the same expressions as in edge_edge_features with d = a0 -
            // b0, here divided by q.
            const double s = (ab * b.dot(d) - b.squaredNorm() * a.dot(d)) / q;
            const double t = (a.squaredNorm() * b.dot(d) - ab * a.dot(d)) / q;
            w[f.slots[0]] = 1.0 - s;
            w[f.slots[1]] = s;
            w[f.slots[2]] = -(1.0 - t);
            w[f.slots[3]] = -t;
            break;
        }
    }
    return w;
}

double edge_cross_squared(const std::array<Vector3, 4>& x) {
    // |a x b|^2 is zero for parallel edges, giving a size-dependent measure of how close two edges
    // are to parallel.
    return (x[1] - x[0]).cross(x[3] - x[2]).squaredNorm();
}

double edge_cross_squared_derivatives(const std::array<Vector3, 4>& x, Vector12& gradient, Matrix12& hessian) {
    static const Eigen::Matrix<double, 6, 12> J = edge_pair_map();
    const Vector3 a = x[1] - x[0];
    const Vector3 b = x[3] - x[2];
    const Vector3 n = a.cross(b);
    Eigen::Matrix<double, 3, 6> N;
    N << -cross_matrix(b), cross_matrix(a);
    const Vector6 g = N.transpose() * (2.0 * n);
    // The first term is 2 N^T N from the chain rule through n. The skew blocks below add the
    // second derivative of the bilinear cross product, contracted with 2n.
    Matrix6 h = 2.0 * N.transpose() * N;
    const Matrix3 nx = cross_matrix(2.0 * n);
    h.block<3, 3>(0, 3) -= nx;
    h.block<3, 3>(3, 0) += nx;
    gradient = J.transpose().lazyProduct(g);
    hessian = J.transpose().lazyProduct(h).lazyProduct(J);
    return n.squaredNorm();
}

}  // namespace Vornu::surface
