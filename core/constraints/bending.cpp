/*
 * Couples the bending constraint to the fold math of fold.h under BendingFold's absolute guards,
 * in two forms. BendingConstraint::solve projects its own four particles through solve_fold.
 * BendingKernel adapts the same projection to the packed bodies for project_fold_rows: a scalar
 * project per row and, on x86_64, a four-wide AVX2 path. Because BendingFold forms its writes from
 * the current positions, that path takes a four only when no row in it names a particle twice.
 */
#include "core/constraints/bending.h"

#include "core/constraints/fold_lanes.h"
#include "core/constraints/four_wide.h"
#include "core/particle_state.h"

namespace Vornu {

BendingConstraint::BendingConstraint(int id_a_, int id_b_, int id_c_, int id_d_, double rest_angle_,
                                     double compliance_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), id_c(id_c_), id_d(id_d_), rest_angle(rest_angle_) {}

void BendingConstraint::solve(ParticleState& particles, double h) { solve_fold<BendingFold>(particles.particles(), h); }

namespace {

struct BendingKernel {
    static void project(BendingRow& row, double h, Body* bodies) {
        project_fold_row<BendingFold>(
            row, h, [bodies](int i) { return bodies[i].position; }, [bodies](int i) { return bodies[i].inverse_mass; });
    }

#if defined(__x86_64__)
    // The lanes write from the positions read at the start, which are the current ones at
    // every write only when each row's corners are four distinct particles.
    static bool fits(const BendingRow* four) {
        return !repeats_a_particle(four[0]) && !repeats_a_particle(four[1]) && !repeats_a_particle(four[2]) &&
               !repeats_a_particle(four[3]);
    }

    // Each lane guard passes the lanes that BendingFold's scalar guard lets through. not_below
    // negates its `<` test on the same threshold, and the unused e2 mirrors the scalar signature.
    __attribute__((target("avx2"))) static __m256d live_edge(__m256d /*e2*/, __m256d e_length) {
        return lanes::not_below(e_length, degenerate::kShortestEdge);
    }
    __attribute__((target("avx2"))) static __m256d live_wing(__m256d n2, __m256d /*e2*/) {
        return lanes::not_below(n2, degenerate::kSmallestWingNormal2);
    }
    __attribute__((target("avx2"))) static __m256d live_denominator(__m256d s) {
        return lanes::not_below(s, degenerate::kSmallestFoldDenominator);
    }

    template <bool First>
    __attribute__((target("avx2"))) static void four(BendingRow* rows, Body* bodies) {
        lanes::project_fold_four<BendingFold, BendingKernel, First>(rows, bodies);
    }
#endif
};

}  // namespace

// project_fold_rows handles a substep below the shortest itself, zeroing the multipliers on a
// first pass; any other substep goes to project_rows_with with this kernel.
void project_rows(BendingRow* rows, int count, double h, Body* bodies, RowPass pass) {
    project_fold_rows<BendingKernel>(rows, count, h, bodies, pass);
}

}  // namespace Vornu
