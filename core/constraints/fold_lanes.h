#pragma once
// project_fold (fold.h) on four fold rows side by side, lane by lane: the same operations in
// the same order, atan2 the library's lane by lane. A lane that the scalar code would skip
// keeps its positions and multiplier. The lanes read every corner at the start and write the
// corners back a, b, c, d in turn, as project_fold does with kWriteFromRead; a kind that
// writes from the current positions instead sends a four whose corners repeat a particle to
// the scalar code (fits). Guards supplies the kind's guards on lanes: live_edge(e2,
// e_length), live_wing(n2, e2) and live_denominator(s), each the lanes its scalar guard lets
// through.
#include "core/constraints/fold.h"
#include "core/constraints/four_wide.h"

namespace Vornu {

// A fold kind's packed pass. A substep this short moves nothing (the scalar projection's
// first guard), and leaves the multipliers as they start.
template <class Kernel, class Row>
void project_fold_rows(Row* rows, int count, double h, Body* bodies, RowPass pass) {
    if (h < degenerate::kShortestSubstep) {
        if (pass.first) {
            for (int k = 0; k < count; ++k) rows[k].lambda = 0.0;
        }
        return;
    }
    project_rows_with<Kernel>(rows, count, h, bodies, pass);
}

#if defined(__x86_64__)
namespace lanes {

// One component of the four corners' signed gradients, in the order of project_fold's
// kSignAfterSum form or of its other form.
struct Gradients {
    __m256d a, b, c, d;
};

template <bool SignAfterSum>
struct FoldGradients {
    __m256d sign, kC, kD, aC, aD, bC, bD;

    __attribute__((target("avx2"))) Gradients of(__m256d nCk, __m256d nDk) const {
        if constexpr (SignAfterSum) {
            const __m256d gC = _mm256_mul_pd(nCk, kC);
            const __m256d gD = _mm256_mul_pd(negate(nDk), kD);
            return {_mm256_mul_pd(sign, _mm256_add_pd(_mm256_mul_pd(aC, gC), _mm256_mul_pd(aD, gD))),
                    _mm256_mul_pd(sign, _mm256_add_pd(_mm256_mul_pd(bC, gC), _mm256_mul_pd(bD, gD))),
                    _mm256_mul_pd(sign, gC), _mm256_mul_pd(sign, gD)};
        } else {
            const __m256d sC = _mm256_mul_pd(_mm256_mul_pd(sign, nCk), kC);
            const __m256d sD = _mm256_mul_pd(_mm256_mul_pd(negate(sign), nDk), kD);
            return {_mm256_add_pd(_mm256_mul_pd(aC, sC), _mm256_mul_pd(aD, sD)),
                    _mm256_add_pd(_mm256_mul_pd(bC, sC), _mm256_mul_pd(bD, sD)), sC, sD};
        }
    }
};

template <class Fold, class Guards, bool First, class Row>
__attribute__((target("avx2"))) void project_fold_four(Row* rows, Body* bodies) {
    Body* pa[4];
    Body* pb[4];
    Body* pc[4];
    Body* pd[4];
    bodies_of(rows, &Row::a, bodies, pa);
    bodies_of(rows, &Row::b, bodies, pb);
    bodies_of(rows, &Row::c, bodies, pc);
    bodies_of(rows, &Row::d, bodies, pd);
    Lanes A = load(pa);
    Lanes B = load(pb);
    Lanes C = load(pc);
    Lanes D = load(pd);
    const V3 pA = position(A);
    const V3 pB = position(B);
    const V3 pC = position(C);
    const V3 pD = position(D);
    const __m256d rest = gather(rows, &Row::rest_angle);
    const __m256d alpha = gather(rows, &Row::alpha);
    const __m256d lambda = lambdas_of<First>(rows);

    const V3 e = sub(pB, pA);
    const __m256d e2 = dot(e, e);
    const __m256d e_length = _mm256_sqrt_pd(e2);
    const V3 nC = cross(e, sub(pC, pA));
    const V3 nD = cross(e, sub(pD, pA));
    const __m256d nC2 = dot(nC, nC);
    const __m256d nD2 = dot(nD, nD);
    __m256d live = both(Guards::live_edge(e2, e_length), both(Guards::live_wing(nC2, e2), Guards::live_wing(nD2, e2)));
    if (none_live(live)) {
        start_unmoved<First>(rows);
        return;
    }
    const __m256d f = _mm256_sqrt_pd(_mm256_mul_pd(nC2, nD2));
    const __m256d y = _mm256_div_pd(dot(e, cross(nC, nD)), _mm256_mul_pd(f, e_length));
    const __m256d x = _mm256_div_pd(dot(nC, nD), f);
    alignas(32) double ys[4];
    alignas(32) double xs[4];
    alignas(32) double thetas[4];
    _mm256_store_pd(ys, y);
    _mm256_store_pd(xs, x);
    for (int k = 0; k < 4; ++k) thetas[k] = std::atan2(ys[k], xs[k]);
    const __m256d theta = _mm256_load_pd(thetas);
    const __m256d constraint = _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(M_PI), absolute(theta)), rest);
    live = both(live, both(not_below(absolute(constraint), degenerate::kSatisfied), finite(alpha)));
    if (none_live(live)) {
        start_unmoved<First>(rows);
        return;
    }
    const __m256d sign = _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_set1_pd(1.0),
                                          _mm256_cmp_pd(theta, _mm256_setzero_pd(), _CMP_GE_OQ));
    const __m256d kC = _mm256_div_pd(e_length, nC2);
    const __m256d kD = _mm256_div_pd(e_length, nD2);
    const __m256d aC = _mm256_div_pd(dot(e, sub(pC, pB)), e2);
    const __m256d aD = _mm256_div_pd(dot(e, sub(pD, pB)), e2);
    const __m256d bC = _mm256_div_pd(dot(e, sub(pA, pC)), e2);
    const __m256d bD = _mm256_div_pd(dot(e, sub(pA, pD)), e2);
    const FoldGradients<Fold::kSignAfterSum> fold{sign, kC, kD, aC, aD, bC, bD};
    const Gradients x_part = fold.of(nC.x, nD.x);
    const Gradients y_part = fold.of(nC.y, nD.y);
    const Gradients z_part = fold.of(nC.z, nD.z);
    const V3 sA{x_part.a, y_part.a, z_part.a};
    const V3 sB{x_part.b, y_part.b, z_part.b};
    const V3 sC{x_part.c, y_part.c, z_part.c};
    const V3 sD{x_part.d, y_part.d, z_part.d};
    const __m256d s = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(A.w, dot(sA, sA)), _mm256_mul_pd(B.w, dot(sB, sB))),
                                    _mm256_mul_pd(C.w, dot(sC, sC))),
                      _mm256_mul_pd(D.w, dot(sD, sD))),
        alpha);
    live = both(live, Guards::live_denominator(s));
    if (none_live(live)) {
        start_unmoved<First>(rows);
        return;
    }
    const __m256d dlambda = _mm256_div_pd(_mm256_sub_pd(negate(constraint), _mm256_mul_pd(alpha, lambda)), s);
    set_lambdas(rows, lambda, dlambda, live);
    advance(A, sA, _mm256_mul_pd(dlambda, A.w), live);
    advance(B, sB, _mm256_mul_pd(dlambda, B.w), live);
    advance(C, sC, _mm256_mul_pd(dlambda, C.w), live);
    advance(D, sD, _mm256_mul_pd(dlambda, D.w), live);
    store(A, pa);
    store(B, pb);
    store(C, pc);
    store(D, pd);
}

}  // namespace lanes
#endif

}  // namespace Vornu
