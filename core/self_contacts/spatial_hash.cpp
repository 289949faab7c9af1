#include "core/self_contacts/spatial_hash.h"

#include <stdexcept>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/counting_sort.h"
#include "core/parallel.h"
#include "core/vector_units.h"
#include "core/vornu_assert.h"

namespace Vornu {

SpatialHash::SpatialHash(int table_size_, double cell_size_)
    : table_size(table_size_), cell_size(cell_size_), vector_units(has_vector_units()) {
    // Buckets are reduced modulo the table size; an empty table has no bucket at all.
    if (table_size < 1) {
        throw std::invalid_argument("SpatialHash: table_size must be at least 1, got " +
                                    std::to_string(table_size));
    }
    modulo_magic = UINT64_MAX / static_cast<std::uint32_t>(table_size) + 1;
}

// (ix * 73856093) xor (iy * 19349663) xor (iz * 83492791) with wrapping 32-bit products,
// read as unsigned and reduced modulo the table size.
int SpatialHash::bucket_of(std::int32_t ix, std::int32_t iy, std::int32_t iz) const {
    const std::uint32_t h = (static_cast<std::uint32_t>(ix) * kPrimeX) ^
                            (static_cast<std::uint32_t>(iy) * kPrimeY) ^
                            (static_cast<std::uint32_t>(iz) * kPrimeZ);
    return reduce(h);
}

// One counting sort of the particles by bucket, shared out over the team (see counting_sort).
void SpatialHash::build(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(particles.size());
    sorted_ids.resize(n);
    counting_sort(
        n, static_cast<std::size_t>(table_size),
        [&](int j) {
            const Vector3& p = particles[j].get_position();
            return bucket_of(cell_of(p.x()), cell_of(p.y()), cell_of(p.z()));
        },
        particle_bucket, cell_start, sort_counts,
        [&](int j, int k) { sorted_ids[k] = j; });
    VORNU_ASSERT(sort_covers_every_particle(), "the hash's sort lost or repeated a particle");
}

// Every particle sits exactly once in the sorted order, inside the range of its own bucket:
// what a query walking the buckets relies on to find each particle where it was built.
bool SpatialHash::sort_covers_every_particle() const {
    const int n = static_cast<int>(sorted_ids.size());
    if (static_cast<int>(particle_bucket.size()) != n || cell_start.back() != n) return false;
    std::vector<char> seen(n, 0);
    for (int bucket = 0; bucket < table_size; ++bucket) {
        for (int k = cell_start[bucket]; k < cell_start[bucket + 1]; ++k) {
            const int id = sorted_ids[k];
            if (id < 0 || id >= n || seen[id] || particle_bucket[id] != bucket) return false;
            seen[id] = 1;
        }
    }
    return true;
}

namespace {

#if defined(__x86_64__)
// range_of's six cells in two vector divisions: the same subtractions and quotients, floored
// exactly, and converted with truncation, which gives INT32_MIN for NaN and for every value
// outside the 32-bit range, as cell_of does.
__attribute__((target("avx2"))) CellRange range_in_lanes(const Vector3& pos, double radius, double cell_size) {
    const __m256d size = _mm256_set1_pd(cell_size);
    const __m256d first = _mm256_div_pd(
        _mm256_setr_pd(pos.x() - radius, pos.y() - radius, pos.z() - radius, pos.x() + radius), size);
    const __m256d second = _mm256_div_pd(_mm256_setr_pd(pos.y() + radius, pos.z() + radius, 0.0, 0.0), size);
    alignas(16) std::int32_t a[4];
    alignas(16) std::int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), _mm256_cvttpd_epi32(_mm256_floor_pd(first)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm256_cvttpd_epi32(_mm256_floor_pd(second)));
    return {{a[0], a[1], a[2]}, {a[3], b[0], b[1]}};
}
#endif

}  // namespace

CellRange SpatialHash::range_of(const Vector3& pos, double radius) const {
#if defined(__x86_64__)
    if (vector_units) return range_in_lanes(pos, radius, cell_size);
#endif
    return {{cell_of(pos.x() - radius), cell_of(pos.y() - radius), cell_of(pos.z() - radius)},
            {cell_of(pos.x() + radius), cell_of(pos.y() + radius), cell_of(pos.z() + radius)}};
}

void SpatialHash::query(const std::vector<Particle>& particles, const Vector3& pos, double radius,
                        std::vector<int>& out_neighbors, int first_id) const {
    out_neighbors.clear();
    if (cell_start.empty()) return;
    if (particles.size() < sorted_ids.size()) {
        throw std::out_of_range("SpatialHash: the particle list has " + std::to_string(particles.size()) +
                                " particles, the hash was built over " + std::to_string(sorted_ids.size()));
    }
    const double radius2 = radius * radius;
    for_each_in_range(range_of(pos, radius), [&](int id) {
        if (id >= first_id && radius2 > (particles[id].get_position() - pos).squaredNorm()) out_neighbors.push_back(id);
    });
}

}  // namespace Vornu
