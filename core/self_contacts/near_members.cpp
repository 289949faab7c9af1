#include "core/self_contacts/near_members.h"

#include <cstdint>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/vector_units.h"

namespace Vornu {

namespace {

bool scalar_within(const std::vector<Particle>& particles, int j, const Vector3& pos, double radius2) {
    return radius2 > (particles[j].get_position() - pos).squaredNorm();
}

#if defined(__x86_64__)
// A particle's position lies at the same place in every particle, one particle's size in
// doubles apart.
constexpr int kStride = static_cast<int>(sizeof(Particle) / sizeof(double));
static_assert(sizeof(Particle) % sizeof(double) == 0, "particles are laid out in whole doubles");

// The four doubles at base + places (in doubles). The masked form, with every lane on, leaves
// no lane undefined.
__attribute__((target("avx2"))) inline __m256d gather(const double* base, __m128i places) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, places, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// Bit k of the result: member k of the four within the radius.
__attribute__((target("avx2"))) inline int four_within(const double* base, const int* ids, const double* at,
                                                      double radius2) {
    const __m128i places = _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids)),
                                           _mm_set1_epi32(kStride));
    const __m256d dx = _mm256_sub_pd(gather(base, places), _mm256_set1_pd(at[0]));
    const __m256d dy = _mm256_sub_pd(gather(base + 1, places), _mm256_set1_pd(at[1]));
    const __m256d dz = _mm256_sub_pd(gather(base + 2, places), _mm256_set1_pd(at[2]));
    const __m256d d2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                                     _mm256_mul_pd(dz, dz));
    return _mm256_movemask_pd(_mm256_cmp_pd(_mm256_set1_pd(radius2), d2, _CMP_GT_OQ));
}

__attribute__((target("avx2"))) void within_in_lanes(const std::vector<Particle>& particles, const int* ids,
                                                     int count, const Vector3& pos, double radius2, int first,
                                                     std::vector<int>& out) {
    const double* base = particles.front().get_position().data();
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        for (int bits = four_within(base, ids + k, pos.data(), radius2); bits != 0; bits &= bits - 1) {
            out.push_back(first + k + __builtin_ctz(static_cast<unsigned>(bits)));
        }
    }
    for (; k < count; ++k) {
        if (scalar_within(particles, ids[k], pos, radius2)) out.push_back(first + k);
    }
}
#endif

}  // namespace

// The gathers address a member by its index times the stride in 32 bits: a larger particle
// list takes the scalar test.
bool NearMembers::lanes_serve(const std::vector<Particle>& particles) {
#if defined(__x86_64__)
    return has_vector_units() && !particles.empty() &&
           particles.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / kStride);
#else
    return false;
#endif
}

void NearMembers::within(const int* ids, int count, const Vector3& pos, double radius2, int first,
                         std::vector<int>& out) const {
#if defined(__x86_64__)
    if (lanes) return within_in_lanes(particles, ids, count, pos, radius2, first, out);
#endif
    for (int k = 0; k < count; ++k) {
        if (scalar_within(particles, ids[k], pos, radius2)) out.push_back(first + k);
    }
}

}  // namespace Vornu
