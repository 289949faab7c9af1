/*
 * Projects distance and bending constraint rows on the bodies' positions, one pass per call.
 * project_rows sends the rows to AVX2 kernels, four rows at once, when has_vector_units allows it,
 * and otherwise to the scalar projections. The vector kernels mirror the scalar steps lane by lane
 * and use a mask to leave unchanged any lane the scalar code would skip. Leftover rows past a
 * multiple of four, and bending fours in which a row repeats a particle, go to the scalar code. In
 * a substep's first pass, every row's multiplier starts at 0.
 */
#include "core/packed_passes.h"

#include <cmath>

#include "core/vector_units.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Vornu {

namespace {

// In the first pass, each multiplier is reset before its row is projected, so no multiplier
// carries over from the previous substep.
void project_distance_scalar(DistanceRow* rows, int count, Body* bodies, bool first) {
    for (int k = 0; k < count; ++k) {
        DistanceRow& row = rows[k];
        if (first) row.lambda = 0.0;
        Body& a = bodies[row.a];
        Body& b = bodies[row.b];
        project_distance(row, row.alpha, a.position, a.inverse_mass, b.position, b.inverse_mass);
    }
}

void project_bending_scalar(BendingRow* rows, int count, double h, Body* bodies, bool first) {
    for (int k = 0; k < count; ++k) {
        BendingRow& row = rows[k];
        if (first) row.lambda = 0.0;
        Body& a = bodies[row.a];
        Body& b = bodies[row.b];
        Body& c = bodies[row.c];
        Body& d = bodies[row.d];
        project_bending(row, h, row.alpha, a.position, a.inverse_mass, b.position, b.inverse_mass, c.position,
                        c.inverse_mass, d.position, d.inverse_mass);
    }
}

#if defined(__x86_64__)

// Four bodies (x, y, z, w each) to x, y, z and w across them, and back.
__attribute__((target("avx2"))) inline void transpose(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
    // unpacklo/unpackhi interleave pairs of rows within each 128-bit half.
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // x0 x1 z0 z1
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);  // y0 y1 w0 w1
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);  // x2 x3 z2 z3
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);  // y2 y3 w2 w3
    // Selector 0x20 joins the low halves of both inputs and 0x31 their high halves. For example,
    // t0 = x0 x1 z0 z1 and t2 = x2 x3 z2 z3 give x0 x1 x2 x3.
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);      // x0 x1 x2 x3
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);      // y
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);      // z
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);      // w
}

// Lane k holds body k. w is the fourth double stored at the body's position, which the kernels use
// as its inverse mass.
struct Lanes {
    __m256d x, y, z, w;
};

__attribute__((target("avx2"))) inline Lanes load_lanes(Body* const (&body)[4]) {
    // These are aligned loads of four doubles, so each body's position must sit on a 32-byte
    // boundary.
    Lanes l{_mm256_load_pd(body[0]->position), _mm256_load_pd(body[1]->position),
            _mm256_load_pd(body[2]->position), _mm256_load_pd(body[3]->position)};
    transpose(l.x, l.y, l.z, l.w);
    return l;
}

// The transpose is its own inverse; the inverse masses go back unchanged.
__attribute__((target("avx2"))) inline void store_lanes(Lanes l, Body* const (&body)[4]) {
    transpose(l.x, l.y, l.z, l.w);
    _mm256_store_pd(body[0]->position, l.x);
    _mm256_store_pd(body[1]->position, l.y);
    _mm256_store_pd(body[2]->position, l.z);
    _mm256_store_pd(body[3]->position, l.w);
}

// The multipliers of four rows; 0 in a substep's first pass. The kernels take the pass's
// kind as a template argument, so that each is straight-line code.
template <bool First, class Row>
__attribute__((target("avx2"))) inline __m256d lambdas_of(const Row* rows) {
    if constexpr (First) {
        return _mm256_setzero_pd();
    } else {
        return _mm256_setr_pd(rows[0].lambda, rows[1].lambda, rows[2].lambda, rows[3].lambda);
    }
}

// Four rows that move nothing in this pass keep their multipliers, which in a substep's
// first pass start at 0.
template <bool First, class Row>
inline void start_unmoved(Row* rows) {
    if constexpr (First) {
        for (int k = 0; k < 4; ++k) rows[k].lambda = 0.0;
    }
}

// project_distance on four rows, lane by lane: the same operations in the same order; a
// lane that the scalar code would skip keeps its positions and multiplier.
template <bool First>
__attribute__((target("avx2"))) void project_distance_four(DistanceRow* rows, Body* bodies) {
    // The body pointers are kept so that store_lanes writes the new positions back to the same
    // bodies.
    Body* const pa[4] = {&bodies[rows[0].a], &bodies[rows[1].a], &bodies[rows[2].a], &bodies[rows[3].a]};
    Body* const pb[4] = {&bodies[rows[0].b], &bodies[rows[1].b], &bodies[rows[2].b], &bodies[rows[3].b]};
    Lanes a = load_lanes(pa);
    Lanes b = load_lanes(pb);
    const __m256d rest = _mm256_setr_pd(rows[0].rest_length, rows[1].rest_length, rows[2].rest_length,
                                        rows[3].rest_length);
    const __m256d alpha = _mm256_setr_pd(rows[0].alpha, rows[1].alpha, rows[2].alpha, rows[3].alpha);
    const __m256d lambda = lambdas_of<First>(rows);

    const __m256d dx = _mm256_sub_pd(a.x, b.x);
    const __m256d dy = _mm256_sub_pd(a.y, b.y);
    const __m256d dz = _mm256_sub_pd(a.z, b.z);
    const __m256d length = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz)));
    const __m256d w_sum = _mm256_add_pd(a.w, b.w);
    // The scalar code's three early returns, negated: length not below the coincidence
    // threshold (NaN passes), not both immovable, alpha finite.
    const __m256d abs_alpha = _mm256_andnot_pd(_mm256_set1_pd(-0.0), alpha);
    const __m256d live = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(length, _mm256_set1_pd(degenerate::kCoincident), _CMP_NLT_UQ),
                      _mm256_cmp_pd(w_sum, _mm256_setzero_pd(), _CMP_NEQ_UQ)),
        _mm256_cmp_pd(abs_alpha, _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ));
    // When no lane is live nothing moves, but a first pass must still zero the multipliers.
    if (_mm256_movemask_pd(live) == 0) {
        start_unmoved<First>(rows);
        return;
    }

    const __m256d constraint = _mm256_sub_pd(length, rest);
    // Flipping the sign bit negates each lane, which gives -C.
    const __m256d negated = _mm256_xor_pd(constraint, _mm256_set1_pd(-0.0));
    // For length 1.1, rest 1.0, both inverse masses 1, alpha 0 and lambda 0, dlambda = -0.1 / 2 =
    // -0.05. a moves 0.05 toward b, and b moves 0.05 toward a, so the length returns to 1.0.
    const __m256d dlambda =
        _mm256_div_pd(_mm256_sub_pd(negated, _mm256_mul_pd(alpha, lambda)), _mm256_add_pd(w_sum, alpha));
    // Dead lanes may hold inf or NaN from dividing by a tiny length or an infinite alpha. The
    // blends below keep their old values.
    const __m256d new_lambda = _mm256_blendv_pd(lambda, _mm256_add_pd(lambda, dlambda), live);
    const __m256d nx = _mm256_div_pd(dx, length);
    const __m256d ny = _mm256_div_pd(dy, length);
    const __m256d nz = _mm256_div_pd(dz, length);
    const __m256d sa = _mm256_mul_pd(a.w, dlambda);
    const __m256d sb = _mm256_mul_pd(b.w, dlambda);
    a.x = _mm256_blendv_pd(a.x, _mm256_add_pd(a.x, _mm256_mul_pd(sa, nx)), live);
    a.y = _mm256_blendv_pd(a.y, _mm256_add_pd(a.y, _mm256_mul_pd(sa, ny)), live);
    a.z = _mm256_blendv_pd(a.z, _mm256_add_pd(a.z, _mm256_mul_pd(sa, nz)), live);
    b.x = _mm256_blendv_pd(b.x, _mm256_sub_pd(b.x, _mm256_mul_pd(sb, nx)), live);
    b.y = _mm256_blendv_pd(b.y, _mm256_sub_pd(b.y, _mm256_mul_pd(sb, ny)), live);
    b.z = _mm256_blendv_pd(b.z, _mm256_sub_pd(b.z, _mm256_mul_pd(sb, nz)), live);
    store_lanes(a, pa);
    store_lanes(b, pb);
    // The multipliers pass through an aligned buffer because each row stores its own scalar
    // lambda.
    alignas(32) double lambdas[4];
    _mm256_store_pd(lambdas, new_lambda);
    for (int k = 0; k < 4; ++k) rows[k].lambda = lambdas[k];
}

// How many rows ahead the bodies are asked for.
constexpr int kFetchDistance = 32;

__attribute__((target("avx2"))) inline void fetch(const Body& body) {
    // The T0 hint asks for the body's cache line in every cache level, so it is ready when its row
    // comes up.
    _mm_prefetch(reinterpret_cast<const char*>(&body), _MM_HINT_T0);
}

__attribute__((target("avx2"))) inline void fetch_bodies(const DistanceRow& row, const Body* bodies) {
    fetch(bodies[row.a]);
    fetch(bodies[row.b]);
}

__attribute__((target("avx2"))) inline void fetch_bodies(const BendingRow& row, const Body* bodies) {
    fetch(bodies[row.a]);
    fetch(bodies[row.b]);
    fetch(bodies[row.c]);
    fetch(bodies[row.d]);
}

// Asks for the bodies of the four rows kFetchDistance ahead of k, when there are such rows.
template <class Row>
__attribute__((target("avx2"))) inline void fetch_four_ahead(const Row* rows, int k, int count, const Body* bodies) {
    // Rows ahead are only fetched when all four exist. With count 40, k = 4 fetches rows 36 to 39,
    // and k = 8 fetches nothing.
    if (k + kFetchDistance + 4 > count) return;
    for (int q = 0; q < 4; ++q) fetch_bodies(rows[k + kFetchDistance + q], bodies);
}

template <bool First>
__attribute__((target("avx2"))) void project_distance_fours(DistanceRow* rows, int whole, int count, Body* bodies,
                                                            bool fetch_ahead) {
    for (int k = 0; k < whole; k += 4) {
        if (fetch_ahead) fetch_four_ahead(rows, k, count, bodies);
        project_distance_four<First>(rows + k, bodies);
    }
}

__attribute__((target("avx2"))) void project_distance_vector(DistanceRow* rows, int count, Body* bodies,
                                                             RowPass pass) {
    // whole is count rounded down to a multiple of four. For count 10, eight rows go through the
    // vector kernel and two through the scalar loop.
    const int whole = count - count % 4;
    // The branch is taken once per pass, so the kernel runs with First fixed at compile time.
    if (pass.first) {
        project_distance_fours<true>(rows, whole, count, bodies, pass.fetch_ahead);
    } else {
        project_distance_fours<false>(rows, whole, count, bodies, pass.fetch_ahead);
    }
    // The leftover rows, fewer than four, take the scalar path with the same first-pass rule.
    project_distance_scalar(rows + whole, count - whole, bodies, pass.first);
}

// Vector forms of the scalar helpers, in their order of operations.
struct V3 {
    __m256d x, y, z;
};

__attribute__((target("avx2"))) inline V3 sub(const V3& u, const V3& v) {
    return {_mm256_sub_pd(u.x, v.x), _mm256_sub_pd(u.y, v.y), _mm256_sub_pd(u.z, v.z)};
}

__attribute__((target("avx2"))) inline __m256d dot(const V3& u, const V3& v) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u.x, v.x), _mm256_mul_pd(u.y, v.y)), _mm256_mul_pd(u.z, v.z));
}

__attribute__((target("avx2"))) inline V3 cross(const V3& u, const V3& v) {
    return {_mm256_sub_pd(_mm256_mul_pd(u.y, v.z), _mm256_mul_pd(u.z, v.y)),
            _mm256_sub_pd(_mm256_mul_pd(u.z, v.x), _mm256_mul_pd(u.x, v.z)),
            _mm256_sub_pd(_mm256_mul_pd(u.x, v.y), _mm256_mul_pd(u.y, v.x))};
}

__attribute__((target("avx2"))) inline __m256d negate(__m256d v) { return _mm256_xor_pd(v, _mm256_set1_pd(-0.0)); }

__attribute__((target("avx2"))) inline __m256d absolute(__m256d v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

// Lanes where v < bound does not hold (NaN included): the scalar code's "return if below".
__attribute__((target("avx2"))) inline __m256d not_below(__m256d v, double bound) {
    return _mm256_cmp_pd(v, _mm256_set1_pd(bound), _CMP_NLT_UQ);
}

// NaN fails this ordered compare, so a NaN alpha counts as not finite, as does infinity.
__attribute__((target("avx2"))) inline __m256d finite(__m256d v) {
    return _mm256_cmp_pd(absolute(v), _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ);
}

// p + s k, written only where live.
__attribute__((target("avx2"))) inline void advance(Lanes& p, const V3& s, __m256d k, __m256d live) {
    p.x = _mm256_blendv_pd(p.x, _mm256_add_pd(p.x, _mm256_mul_pd(s.x, k)), live);
    p.y = _mm256_blendv_pd(p.y, _mm256_add_pd(p.y, _mm256_mul_pd(s.y, k)), live);
    p.z = _mm256_blendv_pd(p.z, _mm256_add_pd(p.z, _mm256_mul_pd(s.z, k)), live);
}

// One component of the four corners' gradients, signed (the bending kernel's kSignAfterSum
// form: the sign goes on after the sums).
struct Gradients {
    __m256d a, b, c, d;
};

// Per lane, the gradient at corner c is sign times nC times |e| / |nC|^2, and at d it is -sign
// times nD times |e| / |nD|^2. Corners a and b take aC, aD and bC, bD shares of those two.
struct Fold {
    __m256d sign, kC, kD, aC, aD, bC, bD;

    __attribute__((target("avx2"))) Gradients gradients(__m256d nCk, __m256d nDk) const {
        const __m256d gC = _mm256_mul_pd(nCk, kC);
        const __m256d gD = _mm256_mul_pd(negate(nDk), kD);
        return {_mm256_mul_pd(sign, _mm256_add_pd(_mm256_mul_pd(aC, gC), _mm256_mul_pd(aD, gD))),
                _mm256_mul_pd(sign, _mm256_add_pd(_mm256_mul_pd(bC, gC), _mm256_mul_pd(bD, gD))),
                _mm256_mul_pd(sign, gC), _mm256_mul_pd(sign, gD)};
    }
};

// A row whose corners share a particle would make the vector kernel read a position that an
// earlier write of the same row has already changed.
bool repeats_a_particle(const BendingRow& row) {
    return row.a == row.b || row.a == row.c || row.a == row.d || row.b == row.c || row.b == row.d || row.c == row.d;
}

// project_bending on four rows whose corners are four distinct particles each (then the
// positions read at the start are the current ones at every write).
template <bool First>
__attribute__((target("avx2"))) void project_bending_four(BendingRow* rows, Body* bodies) {
    Body* const pa[4] = {&bodies[rows[0].a], &bodies[rows[1].a], &bodies[rows[2].a], &bodies[rows[3].a]};
    Body* const pb[4] = {&bodies[rows[0].b], &bodies[rows[1].b], &bodies[rows[2].b], &bodies[rows[3].b]};
    Body* const pc[4] = {&bodies[rows[0].c], &bodies[rows[1].c], &bodies[rows[2].c], &bodies[rows[3].c]};
    Body* const pd[4] = {&bodies[rows[0].d], &bodies[rows[1].d], &bodies[rows[2].d], &bodies[rows[3].d]};
    Lanes A = load_lanes(pa);
    Lanes B = load_lanes(pb);
    Lanes C = load_lanes(pc);
    Lanes D = load_lanes(pd);
    const V3 pA{A.x, A.y, A.z};
    const V3 pB{B.x, B.y, B.z};
    const V3 pC{C.x, C.y, C.z};
    const V3 pD{D.x, D.y, D.z};
    const __m256d rest = _mm256_setr_pd(rows[0].rest_angle, rows[1].rest_angle, rows[2].rest_angle,
                                        rows[3].rest_angle);
    const __m256d alpha = _mm256_setr_pd(rows[0].alpha, rows[1].alpha, rows[2].alpha, rows[3].alpha);
    const __m256d lambda = lambdas_of<First>(rows);

    // e is the shared edge from A to B. nC and nD are the normals of the wings that carry C and D.
    const V3 e = sub(pB, pA);
    const __m256d e2 = dot(e, e);
    const __m256d e_length = _mm256_sqrt_pd(e2);
    const V3 nC = cross(e, sub(pC, pA));
    const V3 nD = cross(e, sub(pD, pA));
    const __m256d nC2 = dot(nC, nC);
    const __m256d nD2 = dot(nD, nD);
    // A lane stays live only if the edge is long enough and both wing normals are large enough to
    // divide by.
    __m256d live = _mm256_and_pd(not_below(e_length, degenerate::kShortestEdge),
                                 _mm256_and_pd(not_below(nC2, degenerate::kSmallestWingNormal2),
                                               not_below(nD2, degenerate::kSmallestWingNormal2)));
    if (_mm256_movemask_pd(live) == 0) {
        start_unmoved<First>(rows);
        return;
    }
    // x is the cosine and y the sine of the angle between the wing normals, with the sign taken
    // along e. Together they give a signed angle in [-pi, pi].
    const __m256d f = _mm256_sqrt_pd(_mm256_mul_pd(nC2, nD2));
    const __m256d y = _mm256_div_pd(dot(e, cross(nC, nD)), _mm256_mul_pd(f, e_length));
    const __m256d x = _mm256_div_pd(dot(nC, nD), f);
    alignas(32) double ys[4];
    alignas(32) double xs[4];
    alignas(32) double thetas[4];
    _mm256_store_pd(ys, y);
    _mm256_store_pd(xs, x);
    // The angle is taken lane by lane with std::atan2 on the stored values.
    for (int k = 0; k < 4; ++k) thetas[k] = std::atan2(ys[k], xs[k]);
    const __m256d theta = _mm256_load_pd(thetas);
    // When the triangles lie flat, C and D sit on opposite sides of the edge, so the normals point
    // opposite ways and |theta| = pi. The fold pi - |theta| is then 0, and the constraint is
    // -rest.
    const __m256d constraint = _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(M_PI), absolute(theta)), rest);
    // This drops lanes already within kSatisfied of their rest fold and lanes whose alpha is not
    // finite.
    live = _mm256_and_pd(live, _mm256_and_pd(not_below(absolute(constraint), degenerate::kSatisfied), finite(alpha)));
    if (_mm256_movemask_pd(live) == 0) {
        start_unmoved<First>(rows);
        return;
    }
    // The sign is +1 where theta >= 0 and -1 otherwise, NaN included.
    const __m256d sign = _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_set1_pd(1.0),
                                          _mm256_cmp_pd(theta, _mm256_setzero_pd(), _CMP_GE_OQ));
    const __m256d kC = _mm256_div_pd(e_length, nC2);
    const __m256d kD = _mm256_div_pd(e_length, nD2);
    const __m256d aC = _mm256_div_pd(dot(e, sub(pC, pB)), e2);
    const __m256d aD = _mm256_div_pd(dot(e, sub(pD, pB)), e2);
    const __m256d bC = _mm256_div_pd(dot(e, sub(pA, pC)), e2);
    const __m256d bD = _mm256_div_pd(dot(e, sub(pA, pD)), e2);
    const Fold fold{sign, kC, kD, aC, aD, bC, bD};
    const Gradients x_part = fold.gradients(nC.x, nD.x);
    const Gradients y_part = fold.gradients(nC.y, nD.y);
    const Gradients z_part = fold.gradients(nC.z, nD.z);
    const V3 sA{x_part.a, y_part.a, z_part.a};
    const V3 sB{x_part.b, y_part.b, z_part.b};
    const V3 sC{x_part.c, y_part.c, z_part.c};
    const V3 sD{x_part.d, y_part.d, z_part.d};
    // s is the sum, over the four corners, of inverse mass times the squared gradient length, plus
    // alpha. It is the update's denominator.
    const __m256d s = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(A.w, dot(sA, sA)), _mm256_mul_pd(B.w, dot(sB, sB))),
                                    _mm256_mul_pd(C.w, dot(sC, sC))),
                      _mm256_mul_pd(D.w, dot(sD, sD))),
        alpha);
    // A lane whose denominator is too small for a stable division is dropped, just as a fold of
    // zero length would be.
    live = _mm256_and_pd(live, not_below(s, degenerate::kSmallestFoldDenominator));
    if (_mm256_movemask_pd(live) == 0) {
        start_unmoved<First>(rows);
        return;
    }
    // The compliant update is dlambda = (-C - alpha lambda) / s, applied only on live lanes.
    const __m256d dlambda = _mm256_div_pd(_mm256_sub_pd(negate(constraint), _mm256_mul_pd(alpha, lambda)), s);
    alignas(32) double lambdas[4];
    _mm256_store_pd(lambdas, _mm256_blendv_pd(lambda, _mm256_add_pd(lambda, dlambda), live));
    for (int k = 0; k < 4; ++k) rows[k].lambda = lambdas[k];
    // Each corner moves by its inverse mass times dlambda times its gradient. An immovable corner,
    // with w = 0, stays put.
    advance(A, sA, _mm256_mul_pd(dlambda, A.w), live);
    advance(B, sB, _mm256_mul_pd(dlambda, B.w), live);
    advance(C, sC, _mm256_mul_pd(dlambda, C.w), live);
    advance(D, sD, _mm256_mul_pd(dlambda, D.w), live);
    store_lanes(A, pa);
    store_lanes(B, pb);
    store_lanes(C, pc);
    store_lanes(D, pd);
}

template <bool First>
__attribute__((target("avx2"))) void project_bending_fours(BendingRow* rows, int whole, int count, double h,
                                                           Body* bodies, bool fetch_ahead) {
    for (int k = 0; k < whole; k += 4) {
        if (fetch_ahead) fetch_four_ahead(rows, k, count, bodies);
        BendingRow* four = rows + k;
        // A single row that repeats a particle sends all four of its group to the scalar code.
        // This keeps the four rows in their given order.
        const bool distinct = !repeats_a_particle(four[0]) && !repeats_a_particle(four[1]) &&
                              !repeats_a_particle(four[2]) && !repeats_a_particle(four[3]);
        if (distinct) {
            project_bending_four<First>(four, bodies);
        } else {
            project_bending_scalar(four, 4, h, bodies, First);
        }
    }
}

__attribute__((target("avx2"))) void project_bending_vector(BendingRow* rows, int count, double h, Body* bodies,
                                                            RowPass pass) {
    const int whole = count - count % 4;
    if (pass.first) {
        project_bending_fours<true>(rows, whole, count, h, bodies, pass.fetch_ahead);
    } else {
        project_bending_fours<false>(rows, whole, count, h, bodies, pass.fetch_ahead);
    }
    project_bending_scalar(rows + whole, count - whole, h, bodies, pass.first);
}

#endif

}  // namespace

// h is unused for distance rows.
void project_rows(DistanceRow* rows, int count, double /*h*/, Body* bodies, RowPass pass) {
#if defined(__x86_64__)
    // has_vector_units is checked at run time, so the AVX2 kernels only run on processors that
    // support them.
    if (has_vector_units()) {
        project_distance_vector(rows, count, bodies, pass);
        return;
    }
#endif
    project_distance_scalar(rows, count, bodies, pass.first);
}

void project_rows(BendingRow* rows, int count, double h, Body* bodies, RowPass pass) {
    // A substep this short moves nothing (the scalar projection's first guard), and leaves
    // the multipliers as they start.
    if (h < degenerate::kShortestSubstep) {
        if (pass.first) {
            // Multipliers are reset here for the same reason as in the scalar pass: nothing is
            // projected, but a first pass must still start them at 0.
            for (int k = 0; k < count; ++k) rows[k].lambda = 0.0;
        }
        return;
    }
#if defined(__x86_64__)
    if (has_vector_units()) {
        project_bending_vector(rows, count, h, bodies, pass);
        return;
    }
#endif
    project_bending_scalar(rows, count, h, bodies, pass.first);
}

}  // namespace Vornu
