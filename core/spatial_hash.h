#pragma once
// Uniform grid of cubic cells hashed into a fixed number of buckets. A build is one
// counting sort of the particle indices by bucket; a query visits only the cells covered by
// the query sphere's bounding box and keeps the particles strictly inside the sphere.
// Nothing is de-duplicated: two cells of one query that share a bucket report its
// particles twice.
#include <cstdint>
#include <vector>

#include "core/particle.h"
#include "core/types.h"

namespace Vornu {

class SpatialHash {
public:
    SpatialHash(int table_size, double cell_size);

    void build(const std::vector<Particle>& particles);
    // Only particles of index first_id or above are reported (the solver's self-contacts
    // keep only partners above the querying particle, so it skips the others unmeasured).
    void query(const std::vector<Particle>& particles, const Vector3& pos, double radius,
               std::vector<int>& out_neighbors, int first_id = 0) const;

    void set_cell_size(double size) { cell_size = size; }

    // Floored cell coordinate; values that do not fit a 32-bit integer map to INT32_MIN.
    std::int32_t cell_of(double x) const;
    int bucket_of(std::int32_t ix, std::int32_t iy, std::int32_t iz) const;

private:
    int reduce(std::uint32_t h) const;

    int table_size;
    std::uint64_t modulo_magic;
    double cell_size;
    std::vector<int> cell_start;
    std::vector<int> sorted_ids;
    std::vector<int> particle_bucket;
    std::vector<int> fill_cursor;
};

}  // namespace Vornu
