/*
 * Projects distance constraints in two forms that give bitwise equal results.
 * DistanceConstraint::solve wraps its fields in a temporary DistanceRow, projects it on the
 * particles with alpha computed from dt, and keeps the multiplier. DistanceKernel serves the
 * packed pass project_rows. It projects row by row through project_distance with the alpha the row
 * already carries or, on x86_64, four rows per call with AVX2 operations that mirror the scalar
 * ones.
 */
#include "core/constraints/distance.h"

#include "core/constraints/four_wide.h"
#include "core/particle_state.h"

namespace Vornu {

DistanceConstraint::DistanceConstraint(int id_a_, int id_b_, double rest_length_, double compliance_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), rest_length(rest_length_) {}

void DistanceConstraint::solve(ParticleState& particles, double dt) {
    DistanceRow row{id_a, id_b, rest_length, compliance, lambda, 0.0};
    Particle& a = particles[id_a];
    Particle& b = particles[id_b];
    project_distance(row, xpbd_alpha(compliance, dt), a.position_data(), a.get_inverse_mass(), b.position_data(),
                     b.get_inverse_mass());
    // The row is a temporary, so the multiplier the projection leaves in it survives only through
    // this copy.
    lambda = row.lambda;
}

namespace {

struct DistanceKernel {
    // h is ignored because the row's alpha already holds compliance / h^2 for the substep.
    static void project(DistanceRow& row, double /*h*/, Body* bodies) {
        Body& a = bodies[row.a];
        Body& b = bodies[row.b];
        project_distance(row, row.alpha, a.position, a.inverse_mass, b.position, b.inverse_mass);
    }

#if defined(__x86_64__)
    // No four is refused: a row with a == b has zero length and is skipped in both forms.
    static bool fits(const DistanceRow* /*four*/) { return true; }

    // project_distance on four rows, lane by lane: the same operations in the same order; a
    // lane that the scalar code would skip keeps its positions and multiplier.
    template <bool First>
    __attribute__((target("avx2"))) static void four(DistanceRow* rows, Body* bodies) {
        using namespace lanes;
        Body* pa[4];
        Body* pb[4];
        bodies_of(rows, &DistanceRow::a, bodies, pa);
        bodies_of(rows, &DistanceRow::b, bodies, pb);
        Lanes a = load(pa);
        Lanes b = load(pb);
        const __m256d rest = gather(rows, &DistanceRow::rest_length);
        const __m256d alpha = gather(rows, &DistanceRow::alpha);
        const __m256d lambda = lambdas_of<First>(rows);

        const __m256d dx = _mm256_sub_pd(a.x, b.x);
        const __m256d dy = _mm256_sub_pd(a.y, b.y);
        const __m256d dz = _mm256_sub_pd(a.z, b.z);
        // Summed as (dx dx + dy dy) + dz dz, the scalar order, to stay bit-equal to
        // project_distance.
        const __m256d length = _mm256_sqrt_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz)));
        // The NEQ_UQ test below is true for NaN, just as the scalar `== 0.0` test is false for it,
        // so a NaN mass sum proceeds in both forms.
        const __m256d w_sum = _mm256_add_pd(a.w, b.w);
        // The scalar code's three early returns, negated: length not below the coincidence
        // threshold (NaN passes), not both immovable, alpha finite.
        const __m256d live = both(both(not_below(length, degenerate::kCoincident),
                                       _mm256_cmp_pd(w_sum, _mm256_setzero_pd(), _CMP_NEQ_UQ)),
                                  finite(alpha));
        if (none_live(live)) {
            start_unmoved<First>(rows);
            return;
        }

        const __m256d constraint = _mm256_sub_pd(length, rest);
        // The header's dlambda, written inline. For example, length 2, rest 1.5, alpha 0, lambda 0
        // and wA = wB = 1 give C = 0.5 and dlambda = -0.25. That moves A by -0.25 n and B by +0.25
        // n, leaving them 1.5 apart. Dead lanes may divide by zero here, and the blends below
        // discard them.
        const __m256d dlambda =
            _mm256_div_pd(_mm256_sub_pd(negate(constraint), _mm256_mul_pd(alpha, lambda)), _mm256_add_pd(w_sum, alpha));
        const __m256d nx = _mm256_div_pd(dx, length);
        const __m256d ny = _mm256_div_pd(dy, length);
        const __m256d nz = _mm256_div_pd(dz, length);
        const __m256d sa = _mm256_mul_pd(a.w, dlambda);
        const __m256d sb = _mm256_mul_pd(b.w, dlambda);
        // blendv keeps the moved value only in live lanes, so a dead lane's loaded position is
        // stored back unchanged.
        a.x = _mm256_blendv_pd(a.x, _mm256_add_pd(a.x, _mm256_mul_pd(sa, nx)), live);
        a.y = _mm256_blendv_pd(a.y, _mm256_add_pd(a.y, _mm256_mul_pd(sa, ny)), live);
        a.z = _mm256_blendv_pd(a.z, _mm256_add_pd(a.z, _mm256_mul_pd(sa, nz)), live);
        b.x = _mm256_blendv_pd(b.x, _mm256_sub_pd(b.x, _mm256_mul_pd(sb, nx)), live);
        b.y = _mm256_blendv_pd(b.y, _mm256_sub_pd(b.y, _mm256_mul_pd(sb, ny)), live);
        b.z = _mm256_blendv_pd(b.z, _mm256_sub_pd(b.z, _mm256_mul_pd(sb, nz)), live);
        store(a, pa);
        store(b, pb);
        set_lambdas(rows, lambda, dlambda, live);
    }
#endif
};

}  // namespace

void project_rows(DistanceRow* rows, int count, double h, Body* bodies, RowPass pass) {
    project_rows_with<DistanceKernel>(rows, count, h, bodies, pass);
}

}  // namespace Vornu
