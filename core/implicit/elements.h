#pragma once
// The elastic elements of the implicit step: their energy, its gradient, and a positive
// semi-definite stand-in for its Hessian, which keeps every Newton direction a descent
// direction (projected Newton).
//
// Spring (a, b), d = x_a - x_b, L = |d|, n = d / L:
//   E = k (L - l)^2 / 2,   dE/dx_a = k (L - l) n = -dE/dx_b
//   d2E/dx_a2 = k [ n n^T + (1 - l / L) (I - n n^T) ]
// The transverse term is negative while the spring is compressed (L < l); the projection
// drops it there, keeping k n n^T. The element's Hessian is [K -K; -K K] with K that block.
//
// Hinge (a, b, c, d): the fold phi = pi - |theta| of core/bending_constraint.h, with
//   e = x_b - x_a, nC = e x (x_c - x_a), nD = e x (x_d - x_a),
//   theta = atan2(e . (nC x nD) / (|nC| |nD| |e|), nC . nD / (|nC| |nD|)),
//   grad phi = s (gA, gB, gC, gD), s = sign(theta) (+1 at 0), where
//   gC = nC |e| / |nC|^2,  gD = -nD |e| / |nD|^2,
//   gA = (e.(x_c - x_b) / |e|^2) gC + (e.(x_d - x_b) / |e|^2) gD,
//   gB = (e.(x_a - x_c) / |e|^2) gC + (e.(x_a - x_d) / |e|^2) gD.
//   E = k (phi - phi0)^2 / 2,  grad E = k (phi - phi0) grad phi.
// Its Hessian is k grad phi grad phi^T + k (phi - phi0) Hess phi; the Gauss-Newton part,
// k grad phi grad phi^T, is positive semi-definite and exact where the hinge rests. The
// rest of it is small beside the stretch and the inertia a cloth carries, and the line
// search makes up for the difference. A hinge without a defined fold (a wing within
// 1e-6 |e| of the hinge line, or an edge of no length: the hinge constraint's own guards)
// contributes nothing.
#include <cmath>

#include "core/implicit/problem.h"
#include "core/raw_vector3.h"

namespace Vornu::implicit {


// Length below which a spring has no direction; it then stores its energy but exerts no
// force the Newton step could use.
constexpr double kShortestSpring = 1e-12;
// A hinge wing closer to the hinge line than this share of the edge has no fold.
constexpr double kFlatWing = 1e-6;

// Energy of a spring whose ends are l apart, from the two positions.
inline double spring_energy(double stiffness, double rest, const double* xa, const double* xb) {
    double d[3];
    vec3::difference(xa, xb, d);
    const double stretch = std::sqrt(vec3::dot(d, d)) - rest;
    return 0.5 * stiffness * stretch * stretch;
}

// The gradient at a (b gets its opposite) and the projected block K, row-major.
inline void spring_terms(double stiffness, double rest, const double* xa, const double* xb, double* grad,
                         double* block) {
    double d[3];
    vec3::difference(xa, xb, d);
    const double length = std::sqrt(vec3::dot(d, d));
    if (!(length > kShortestSpring)) {
        // No direction: the isotropic part alone, which is what a spring of rest length 0
        // has everywhere.
        for (int k = 0; k < 3; ++k) grad[k] = rest == 0.0 ? stiffness * d[k] : 0.0;
        for (int k = 0; k < 9; ++k) block[k] = (k % 4 == 0) ? stiffness : 0.0;
        return;
    }
    const double n[3] = {d[0] / length, d[1] / length, d[2] / length};
    const double force = stiffness * (length - rest);
    for (int k = 0; k < 3; ++k) grad[k] = force * n[k];
    const double transverse = rest < length ? stiffness * (1.0 - rest / length) : 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            block[3 * r + c] = (stiffness - transverse) * n[r] * n[c] + (r == c ? transverse : 0.0);
        }
    }
}

// The fold of a hinge and its gradient (12 doubles, a b c d), or false when the fold is
// not defined.
inline bool hinge_fold(const double* pa, const double* pb, const double* pc, const double* pd, double& fold,
                       double* grad) {
    using namespace vec3;
    double e[3];
    difference(pb, pa, e);
    const double e2 = dot(e, e);
    if (!(e2 > 0.0)) return false;
    double ca[3];
    double da[3];
    difference(pc, pa, ca);
    difference(pd, pa, da);
    double nC[3];
    double nD[3];
    cross(e, ca, nC);
    cross(e, da, nD);
    const double nC2 = dot(nC, nC);
    const double nD2 = dot(nD, nD);
    const double flat = kFlatWing * kFlatWing * e2 * e2;
    if (!(nC2 > flat) || !(nD2 > flat)) return false;

    const double e_length = std::sqrt(e2);
    const double f = std::sqrt(nC2 * nD2);
    double nCD[3];
    cross(nC, nD, nCD);
    const double theta = std::atan2(dot(e, nCD) / (f * e_length), dot(nC, nD) / f);
    fold = M_PI - std::abs(theta);
    if (grad == nullptr) return true;

    const double sign = theta >= 0.0 ? 1.0 : -1.0;
    const double kC = sign * e_length / nC2;
    const double kD = -sign * e_length / nD2;
    double cb[3];
    double db[3];
    double ac[3];
    double ad[3];
    difference(pc, pb, cb);
    difference(pd, pb, db);
    difference(pa, pc, ac);
    difference(pa, pd, ad);
    const double aC = dot(e, cb) / e2;
    const double aD = dot(e, db) / e2;
    const double bC = dot(e, ac) / e2;
    const double bD = dot(e, ad) / e2;
    for (int k = 0; k < 3; ++k) {
        const double gC = nC[k] * kC;
        const double gD = nD[k] * kD;
        grad[k] = aC * gC + aD * gD;
        grad[3 + k] = bC * gC + bD * gD;
        grad[6 + k] = gC;
        grad[9 + k] = gD;
    }
    return true;
}

inline double hinge_energy(const Hinge& hinge, const double* pa, const double* pb, const double* pc,
                           const double* pd) {
    double fold = 0.0;
    if (!hinge_fold(pa, pb, pc, pd, fold, nullptr)) return 0.0;
    const double bend = fold - hinge.rest_fold;
    return 0.5 * hinge.stiffness * bend * bend;
}

}  // namespace Vornu::implicit
