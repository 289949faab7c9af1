#pragma once
// The dihedral fold across the shared edge A-B of triangles (A, B, C) and (A, B, D): the math
// that the bending constraint (bending.h) and the physical model's hinge (hinge.h) share.
// They differ only in their guards and in two orders of operations (Fold below).
//
// With e = pB - pA, nC = e x (pC - pA), nD = e x (pD - pA) and F = |nC| |nD|:
//   theta = atan2(e . (nC x nD) / (F |e|), (nC . nD) / F)   in (-pi, pi]
// theta is +-pi for a flat pair and 0 for a pair folded onto itself. The constraint acts on
// the fold angle phi = pi - |theta| (0 when flat, growing as the pair folds), which is the
// convention of the rest angles the cloth builders pass:
//   C = phi - rest_angle
//   gC = nC |e| / |nC|^2,  gD = -nD |e| / |nD|^2
//   gA = (e.(pC - pB) / |e|^2) gC + (e.(pD - pB) / |e|^2) gD
//   gB = (e.(pA - pC) / |e|^2) gC + (e.(pA - pD) / |e|^2) gD
// gA..gD are the derivatives of -theta, so grad phi = s g with s = sign(theta) (+1 at 0).
//   S = sum w |s g|^2 + alpha,  dlambda = (-C - alpha lambda) / S  (core/constraints/xpbd_step.h)
// Every fold is skipped at a substep below 1e-6 s and within 1e-6 of its rest angle.
//
// The four-wide form of the same projection is in fold_lanes.h.
#include <array>
#include <cmath>

#include "core/constraints/xpbd_step.h"
#include "core/raw_vector3.h"
#include "core/thresholds.h"

namespace Vornu {

// One fold as the constraint store keeps it; the bending and hinge rows are folds.
struct FoldRow {
    int a;
    int b;
    int c;
    int d;
    double rest_angle;
    double compliance;
    double lambda;
    double alpha;  // compliance / h^2 for the substep in use
};

// The particles a fold moves.
inline std::array<int, 4> moved_by(const FoldRow& row) { return {row.a, row.b, row.c, row.d}; }


// The fold projection above on four positions (three doubles each, written in place) with
// their inverse masses, given the substep h and alpha = compliance / h^2. Written out per
// component in the order of the four-wide form, so the result is the same to the bit. Fold
// supplies what differs between the kinds:
//   short_edge(e2, e_length), flat_wing(n2, e2), weak_denominator(s)   the guards;
//   kSignAfterSum   true: sA = s (aC gC + aD gD); false: the sign goes into gC and gD first,
//                   sA = aC (s gC) + aD (s gD) (equal but for the sign of a zero sum);
//   kWriteFromRead  true: p += ... is formed from the positions read at the start; false:
//                   from the current ones (they differ only when the corners repeat a particle).
template <class Fold>
inline void project_fold(double& lambda, double rest_angle, double h, double alpha, double* pa, double wa, double* pb,
                         double wb, double* pc, double wc, double* pd, double wd) {
    using namespace vec3;
    if (h < degenerate::kShortestSubstep) return;
    const double pA[3] = {pa[0], pa[1], pa[2]};
    const double pB[3] = {pb[0], pb[1], pb[2]};
    const double pC[3] = {pc[0], pc[1], pc[2]};
    const double pD[3] = {pd[0], pd[1], pd[2]};

    double e[3];
    difference(pB, pA, e);
    const double e2 = dot(e, e);
    const double e_length = std::sqrt(e2);
    if (Fold::short_edge(e2, e_length)) return;
    double ca[3];
    double da[3];
    difference(pC, pA, ca);
    difference(pD, pA, da);
    double nC[3];
    double nD[3];
    cross(e, ca, nC);
    cross(e, da, nD);
    const double nC2 = dot(nC, nC);
    const double nD2 = dot(nD, nD);
    if (Fold::flat_wing(nC2, e2) || Fold::flat_wing(nD2, e2)) return;

    const double f = std::sqrt(nC2 * nD2);
    double nCD[3];
    cross(nC, nD, nCD);
    const double theta = std::atan2(dot(e, nCD) / (f * e_length), dot(nC, nD) / f);
    const double fold = M_PI - std::abs(theta);
    const double constraint = fold - rest_angle;
    if (std::abs(constraint) < degenerate::kSatisfied) return;

    const double sign = theta >= 0.0 ? 1.0 : -1.0;
    const double kC = e_length / nC2;
    const double kD = e_length / nD2;
    double cb[3];
    double db[3];
    double ac[3];
    double ad[3];
    difference(pC, pB, cb);
    difference(pD, pB, db);
    difference(pA, pC, ac);
    difference(pA, pD, ad);
    const double aC = dot(e, cb) / e2;
    const double aD = dot(e, db) / e2;
    const double bC = dot(e, ac) / e2;
    const double bD = dot(e, ad) / e2;
    double sA[3];
    double sB[3];
    double sC[3];
    double sD[3];
    for (int k = 0; k < 3; ++k) {
        if constexpr (Fold::kSignAfterSum) {
            const double gC = nC[k] * kC;
            const double gD = -nD[k] * kD;
            sA[k] = sign * (aC * gC + aD * gD);
            sB[k] = sign * (bC * gC + bD * gD);
            sC[k] = sign * gC;
            sD[k] = sign * gD;
        } else {
            sC[k] = sign * nC[k] * kC;
            sD[k] = -sign * nD[k] * kD;
            sA[k] = aC * sC[k] + aD * sD[k];
            sB[k] = bC * sC[k] + bD * sD[k];
        }
    }

    if (!step_is_defined(alpha)) return;
    const double s = wa * dot(sA, sA) + wb * dot(sB, sB) + wc * dot(sC, sC) + wd * dot(sD, sD) + alpha;
    if (Fold::weak_denominator(s)) return;

    const double dlambda = xpbd_multiplier_step(lambda, constraint, alpha, s);
    const double ka = dlambda * wa;
    const double kb = dlambda * wb;
    const double kc = dlambda * wc;
    const double kd = dlambda * wd;
    const double* from_a = Fold::kWriteFromRead ? pA : pa;
    const double* from_b = Fold::kWriteFromRead ? pB : pb;
    const double* from_c = Fold::kWriteFromRead ? pC : pc;
    const double* from_d = Fold::kWriteFromRead ? pD : pd;
    for (int k = 0; k < 3; ++k) pa[k] = from_a[k] + sA[k] * ka;
    for (int k = 0; k < 3; ++k) pb[k] = from_b[k] + sB[k] * kb;
    for (int k = 0; k < 3; ++k) pc[k] = from_c[k] + sC[k] * kc;
    for (int k = 0; k < 3; ++k) pd[k] = from_d[k] + sD[k] * kd;
}

// A fold row with a kind's guards on positions held by `at(i)`, which gives a pointer to
// particle i's x, y, z, and `w(i)` its inverse mass.
template <class Fold, class Row, class At, class W>
inline void project_fold_row(Row& row, double h, At&& at, W&& w) {
    project_fold<Fold>(row.lambda, row.rest_angle, h, row.alpha, at(row.a), w(row.a), at(row.b), w(row.b), at(row.c),
                       w(row.c), at(row.d), w(row.d));
}

// Whether a fold's corners name a particle twice (then no four-wide form reproduces the
// writes of a kind that forms them from the current positions).
inline bool repeats_a_particle(const FoldRow& row) {
    return row.a == row.b || row.a == row.c || row.a == row.d || row.b == row.c || row.b == row.d || row.c == row.d;
}

}  // namespace Vornu
