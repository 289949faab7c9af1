#include "core/spatial_hash.h"

#include <stdexcept>
#include <string>

#include "core/counting_sort.h"
#include "core/parallel.h"
#include "core/vornu_assert.h"

namespace Vornu {

SpatialHash::SpatialHash(int table_size_, double cell_size_)
    : table_size(table_size_), cell_size(cell_size_) {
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
    sorted_positions.resize(n);
    counting_sort(
        n, static_cast<std::size_t>(table_size),
        [&](int j) {
            const Vector3& p = particles[j].get_position();
            return bucket_of(cell_of(p.x()), cell_of(p.y()), cell_of(p.z()));
        },
        particle_bucket, cell_start, sort_counts,
        [&](int j, int k) {
            sorted_ids[k] = j;
            sorted_positions[k] = particles[j].get_position();
        });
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

void SpatialHash::refresh_positions(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(sorted_ids.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
    for (int k = 0; k < n; ++k) sorted_positions[k] = particles[sorted_ids[k]].get_position();
}

CellRange SpatialHash::range_of(const Vector3& pos, double radius) const {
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
