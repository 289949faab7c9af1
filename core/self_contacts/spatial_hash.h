#pragma once
// Uniform grid of cubic cells hashed into a fixed number of buckets. A build is one
// counting sort of the particle indices by bucket; a query visits only the cells covered by
// the query sphere's bounding box and keeps the particles strictly inside the sphere.
// Nothing is de-duplicated: two cells of one query that share a bucket report its
// particles twice.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/particle.h"
#include "core/types.h"

namespace Vornu {

// The cells a query covers: lo and hi per axis, both included.
struct CellRange {
    std::int32_t lo[3];
    std::int32_t hi[3];

    bool operator==(const CellRange& other) const {
        return lo[0] == other.lo[0] && lo[1] == other.lo[1] && lo[2] == other.lo[2] && hi[0] == other.hi[0] &&
               hi[1] == other.hi[1] && hi[2] == other.hi[2];
    }
};

class SpatialHash {
public:
    SpatialHash(int table_size, double cell_size);

    void build(const std::vector<Particle>& particles);
    // Only particles of index first_id or above are reported (the solver's self-contacts
    // keep only partners above the querying particle, so it skips the others unmeasured).
    void query(const std::vector<Particle>& particles, const Vector3& pos, double radius,
               std::vector<int>& out_neighbors, int first_id = 0) const;

    void set_cell_size(double size) { cell_size = size; }

    // The cells of the query around pos: the cell of pos - radius to the cell of pos + radius.
    CellRange range_of(const Vector3& pos, double radius) const;
    // Calls visit(id) for every entry of every bucket of the range, in the query's order:
    // cells x outermost, z innermost, each bucket in ascending index, repeats kept (a range
    // wider than both the table and kWidestWalk cells: each bucket once, in bucket order).
    template <typename Visit>
    void for_each_in_range(const CellRange& range, Visit&& visit) const;
    // The same walk one level up: calls visit(bucket) for every cell of the range, in order.
    template <typename Visit>
    void for_each_bucket_in_range(const CellRange& range, Visit&& visit) const;
    // The bucket particle id was sorted into at the last build: the walk reports it once for
    // every cell of a range whose bucket this is.
    int bucket_of_particle(int id) const { return particle_bucket[id]; }
    // Every particle's bucket at the last build, by index.
    const std::vector<int>& particle_buckets() const { return particle_bucket; }
    int get_table_size() const { return table_size; }

    // Floored cell coordinate; values that do not fit a 32-bit integer map to INT32_MIN.
    // floor(q) lies in the 32-bit range exactly when -2^31 <= q < 2^31; there the floor is the
    // truncation, less one when the truncation is above q (a negative non-integer).
    std::int32_t cell_of(double x) const {
        const double q = x / cell_size;
        // NaN, infinities and cells beyond the 32-bit range all share one valid cell.
        if (!(q >= -2147483648.0 && q < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
        std::int64_t cell = static_cast<std::int64_t>(q);
        if (static_cast<double>(cell) > q) --cell;
        return static_cast<std::int32_t>(cell);
    }
    int bucket_of(std::int32_t ix, std::int32_t iy, std::int32_t iz) const;

private:
    bool sort_covers_every_particle() const;
    // h mod table_size without a division: for 32-bit h and divisor d, with
    // M = floor((2^64 - 1) / d) + 1, the remainder is the high 64 bits of (M h mod 2^64) * d
    // (exact for every 32-bit h; Lemire, Kaser and Kurz, "Faster remainder by direct
    // computation", 2019). The query reduces 27 hashes per particle.
    int reduce(std::uint32_t h) const {
        const std::uint64_t low = modulo_magic * h;
        return static_cast<int>((static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(table_size)) >> 64);
    }
    // Cells a walk visits one by one, repeats kept, at the most (16 per axis); the solver's
    // walks take 27.
    static constexpr int kWidestWalk = 4096;
    static constexpr std::uint32_t kPrimeX = 73856093u;
    static constexpr std::uint32_t kPrimeY = 19349663u;
    static constexpr std::uint32_t kPrimeZ = 83492791u;

    int table_size;
    std::uint64_t modulo_magic;
    double cell_size;
    bool vector_units;  // range_of takes its six cells in two vector divisions
    std::vector<int> cell_start;
    std::vector<int> sorted_ids;
    std::vector<int> particle_bucket;
    std::vector<int> sort_counts;  // scratch of the build's counting sort
};

template <typename Visit>
void SpatialHash::for_each_in_range(const CellRange& range, Visit&& visit) const {
    for_each_bucket_in_range(range, [&](int b) {
        for (int k = cell_start[b]; k < cell_start[b + 1]; ++k) visit(sorted_ids[k]);
    });
}

template <typename Visit>
void SpatialHash::for_each_bucket_in_range(const CellRange& range, Visit&& visit) const {
    if (cell_start.empty()) return;
    // A range of cells far beyond a few per axis (a cell size far below the radius, or one
    // the hash cannot use: zero, negative, not finite) could hold up to 2^96 cells: beyond
    // both the table and kWidestWalk cells, every bucket is visited once instead, which
    // holds every particle.
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) cells *= std::max(0.0, static_cast<double>(range.hi[a]) - range.lo[a] + 1.0);
    if (cells > std::max(table_size, kWidestWalk)) {
        for (int b = 0; b < table_size; ++b) visit(b);
        return;
    }
    // 64-bit loop counters: a range ending at INT32_MAX must still terminate. The bucket's
    // x and y products are formed once per row of cells.
    for (std::int64_t ix = range.lo[0]; ix <= range.hi[0]; ++ix) {
        const std::uint32_t hx = static_cast<std::uint32_t>(ix) * kPrimeX;
        for (std::int64_t iy = range.lo[1]; iy <= range.hi[1]; ++iy) {
            const std::uint32_t hxy = hx ^ (static_cast<std::uint32_t>(iy) * kPrimeY);
            for (std::int64_t iz = range.lo[2]; iz <= range.hi[2]; ++iz) {
                visit(reduce(hxy ^ (static_cast<std::uint32_t>(iz) * kPrimeZ)));
            }
        }
    }
}

}  // namespace Vornu
