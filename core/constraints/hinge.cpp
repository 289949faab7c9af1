#include "core/constraints/hinge.h"

#include "core/constraints/fold_lanes.h"
#include "core/constraints/four_wide.h"

namespace Vornu {

namespace {

struct HingeKernel {
    static void project(HingeRow& row, double h, Body* bodies) {
        project_fold_row<HingeFold>(
            row, h, [bodies](int i) { return bodies[i].position; }, [bodies](int i) { return bodies[i].inverse_mass; });
    }

#if defined(__x86_64__)
    // The hinge writes its corners from the positions read at the start, as the lanes do, so
    // a row whose corners repeat a particle gives the scalar result too: every lane stores
    // its corners in the order a, b, c, d, the last write to a particle standing.
    static bool fits(const HingeRow* /*four*/) { return true; }

    __attribute__((target("avx2"))) static __m256d live_edge(__m256d e2, __m256d /*e_length*/) {
        return lanes::above(e2, _mm256_setzero_pd());
    }
    __attribute__((target("avx2"))) static __m256d live_wing(__m256d n2, __m256d e2) {
        const __m256d height2 = _mm256_set1_pd(HingeFold::kRelativeHeight * HingeFold::kRelativeHeight);
        return lanes::above(n2, _mm256_mul_pd(_mm256_mul_pd(height2, e2), e2));
    }
    __attribute__((target("avx2"))) static __m256d live_denominator(__m256d s) {
        return lanes::both(lanes::above(s, _mm256_setzero_pd()), lanes::finite(s));
    }

    template <bool First>
    __attribute__((target("avx2"))) static void four(HingeRow* rows, Body* bodies) {
        lanes::project_fold_four<HingeFold, HingeKernel, First>(rows, bodies);
    }
#endif
};

}  // namespace

void project_rows(HingeRow* rows, int count, double h, Body* bodies, RowPass pass) {
    project_fold_rows<HingeKernel>(rows, count, h, bodies, pass);
}

}  // namespace Vornu
