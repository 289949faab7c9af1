#pragma once
// A kind's rows projected on the packed bodies (core/body.h), four at a time where the
// processor has 256-bit vector units. Rows of one colour group share no particle, so four of
// them can be projected side by side, each lane doing the scalar projection's operations in
// its order (no fused multiply-add; atan2 is the library's, lane by lane), so every result is
// the same to the bit. The rows left over after the last whole four, a four that a kind's
// lanes cannot take, and every row on other processors take the scalar projection itself.
//
// A kind supplies a kernel: project(row, h, bodies), its scalar projection on the bodies;
// and, on x86-64, fits(four) and four<First>(rows, bodies), its four-wide form. Its packed
// pass is then project_rows_with<Kernel>. The lanes' helpers below are the scalar helpers'
// vector forms, in their order of operations.
#include "core/body.h"
#include "core/vector_units.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cmath>
#endif

namespace Vornu {

// Rows one by one, each multiplier from 0 in a substep's first pass.
template <class Kernel, class Row>
void project_one_by_one(Row* rows, int count, double h, Body* bodies, bool first) {
    for (int k = 0; k < count; ++k) {
        if (first) rows[k].lambda = 0.0;
        Kernel::project(rows[k], h, bodies);
    }
}

#if defined(__x86_64__)
namespace lanes {

// Four bodies (x, y, z, w each) to x, y, z and w across them, and back.
__attribute__((target("avx2"))) inline void transpose(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // x0 x1 z0 z1
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);  // y0 y1 w0 w1
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);  // x2 x3 z2 z3
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);  // y2 y3 w2 w3
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);      // x0 x1 x2 x3
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);      // y
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);      // z
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);      // w
}

struct Lanes {
    __m256d x, y, z, w;
};

__attribute__((target("avx2"))) inline Lanes load(Body* const (&body)[4]) {
    Lanes l{_mm256_load_pd(body[0]->position), _mm256_load_pd(body[1]->position), _mm256_load_pd(body[2]->position),
            _mm256_load_pd(body[3]->position)};
    transpose(l.x, l.y, l.z, l.w);
    return l;
}

// The transpose is its own inverse; the inverse masses go back unchanged.
__attribute__((target("avx2"))) inline void store(Lanes l, Body* const (&body)[4]) {
    transpose(l.x, l.y, l.z, l.w);
    _mm256_store_pd(body[0]->position, l.x);
    _mm256_store_pd(body[1]->position, l.y);
    _mm256_store_pd(body[2]->position, l.z);
    _mm256_store_pd(body[3]->position, l.w);
}

// The bodies of one corner (member a, b, c or d) of four rows.
template <class Row, class Corner>
inline void bodies_of(const Row* rows, Corner corner, Body* bodies, Body* (&out)[4]) {
    for (int k = 0; k < 4; ++k) out[k] = &bodies[rows[k].*corner];
}

// A field of four rows across the lanes.
template <class Row, class Field>
__attribute__((target("avx2"))) inline __m256d gather(const Row* rows, Field field) {
    return _mm256_setr_pd(rows[0].*field, rows[1].*field, rows[2].*field, rows[3].*field);
}

// The multipliers of four rows; 0 in a substep's first pass. The kernels take the pass's
// kind as a template argument, so that each is straight-line code.
template <bool First, class Row>
__attribute__((target("avx2"))) inline __m256d lambdas_of(const Row* rows) {
    if constexpr (First) {
        return _mm256_setzero_pd();
    } else {
        return gather(rows, &Row::lambda);
    }
}

// The new multipliers, the old ones kept where a lane is not live.
template <class Row>
__attribute__((target("avx2"))) inline void set_lambdas(Row* rows, __m256d lambda, __m256d dlambda, __m256d live) {
    alignas(32) double out[4];
    _mm256_store_pd(out, _mm256_blendv_pd(lambda, _mm256_add_pd(lambda, dlambda), live));
    for (int k = 0; k < 4; ++k) rows[k].lambda = out[k];
}

// Four rows that move nothing in this pass keep their multipliers, which in a substep's
// first pass start at 0.
template <bool First, class Row>
inline void start_unmoved(Row* rows) {
    if constexpr (First) {
        for (int k = 0; k < 4; ++k) rows[k].lambda = 0.0;
    }
}

__attribute__((target("avx2"))) inline bool none_live(__m256d live) { return _mm256_movemask_pd(live) == 0; }

struct V3 {
    __m256d x, y, z;
};

__attribute__((target("avx2"))) inline V3 position(const Lanes& l) { return {l.x, l.y, l.z}; }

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

// Lanes where v > bound holds (not NaN): the scalar code's "return unless above".
__attribute__((target("avx2"))) inline __m256d above(__m256d v, __m256d bound) {
    return _mm256_cmp_pd(v, bound, _CMP_GT_OQ);
}

__attribute__((target("avx2"))) inline __m256d finite(__m256d v) {
    return _mm256_cmp_pd(absolute(v), _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ);
}

__attribute__((target("avx2"))) inline __m256d both(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }

// p + s k, written only where live.
__attribute__((target("avx2"))) inline void advance(Lanes& p, const V3& s, __m256d k, __m256d live) {
    p.x = _mm256_blendv_pd(p.x, _mm256_add_pd(p.x, _mm256_mul_pd(s.x, k)), live);
    p.y = _mm256_blendv_pd(p.y, _mm256_add_pd(p.y, _mm256_mul_pd(s.y, k)), live);
    p.z = _mm256_blendv_pd(p.z, _mm256_add_pd(p.z, _mm256_mul_pd(s.z, k)), live);
}

// How many rows ahead the bodies are asked for.
constexpr int kFetchDistance = 32;

// Asks for the bodies of the four rows kFetchDistance ahead of k, when there are such rows.
template <class Row>
__attribute__((target("avx2"))) inline void fetch_four_ahead(const Row* rows, int k, int count, const Body* bodies) {
    if (k + kFetchDistance + 4 > count) return;
    for (int q = 0; q < 4; ++q) {
        for (int p : moved_by(rows[k + kFetchDistance + q])) {
            _mm_prefetch(reinterpret_cast<const char*>(&bodies[p]), _MM_HINT_T0);
        }
    }
}

template <class Kernel, bool First, class Row>
__attribute__((target("avx2"))) void project_fours(Row* rows, int whole, int count, double h, Body* bodies,
                                                   bool fetch_ahead) {
    for (int k = 0; k < whole; k += 4) {
        if (fetch_ahead) fetch_four_ahead(rows, k, count, bodies);
        if (Kernel::fits(rows + k)) {
            Kernel::template four<First>(rows + k, bodies);
        } else {
            project_one_by_one<Kernel>(rows + k, 4, h, bodies, First);
        }
    }
}

template <class Kernel, class Row>
__attribute__((target("avx2"))) void project_in_fours(Row* rows, int count, double h, Body* bodies, RowPass pass) {
    const int whole = count - count % 4;
    if (pass.first) {
        project_fours<Kernel, true>(rows, whole, count, h, bodies, pass.fetch_ahead);
    } else {
        project_fours<Kernel, false>(rows, whole, count, h, bodies, pass.fetch_ahead);
    }
    project_one_by_one<Kernel>(rows + whole, count - whole, h, bodies, pass.first);
}

}  // namespace lanes
#endif

// A kind's packed pass over `count` rows (see above).
template <class Kernel, class Row>
void project_rows_with(Row* rows, int count, double h, Body* bodies, RowPass pass) {
#if defined(__x86_64__)
    if (has_vector_units()) {
        lanes::project_in_fours<Kernel>(rows, count, h, bodies, pass);
        return;
    }
#endif
    project_one_by_one<Kernel>(rows, count, h, bodies, pass.first);
}

}  // namespace Vornu
