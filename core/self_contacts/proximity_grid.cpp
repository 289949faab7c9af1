#include "core/self_contacts/proximity_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/counting_sort.h"
#include "core/self_contacts/bounding_box.h"

namespace Vornu {

namespace {
// Cell coordinates beyond this magnitude are not hashed: such a query keeps the hash's walk.
constexpr double kGridCellLimit = 4294967296.0;  // 2^32
constexpr std::int64_t kFarCell = std::numeric_limits<std::int64_t>::min();
}  // namespace

std::int64_t ProximityGrid::cell_of(double x) const {
    const double q = std::floor(x / cell);
    return q >= -kGridCellLimit && q <= kGridCellLimit ? static_cast<std::int64_t>(q) : kFarCell;
}

std::size_t ProximityGrid::slot_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
    std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(iz) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return shift >= 64 ? 0 : static_cast<std::size_t>(h >> shift);
}

bool ProximityGrid::covers(const Vector3& pos, double radius) const {
    if (!(radius <= reach)) return false;
    for (int a = 0; a < 3; ++a) {
        const std::int64_t lo = cell_of(pos[a] - radius);
        const std::int64_t hi = cell_of(pos[a] + radius);
        if (lo == kFarCell || hi == kFarCell || hi - lo > 2) return false;
    }
    return true;
}

// Cells are reach wide, or as wide as the mean spacing of a sheet spread over the largest
// side of the particles' box when that is wider, so that a cell holds a few particles.
bool ProximityGrid::plan(const std::vector<Particle>& particles, double reach_) {
    const int n = static_cast<int>(particles.size());
    reach = reach_;
    if (!(reach > 0.0) || !std::isfinite(reach) || n == 0) return false;
    Vector3 low;
    Vector3 high;
    finite_box(n, [&](int j) { return particles[j].get_position(); }, low, high);
    const double extent = (high - low).maxCoeff();
    // A little over reach, so that rounding never stretches a query over a fourth cell.
    cell = std::max(1.0001 * reach, std::isfinite(extent) ? extent / std::sqrt(static_cast<double>(n)) : 0.0);
    return std::isfinite(cell);
}

void ProximityGrid::sort(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(particles.size());
    int bits = 1;
    while ((std::size_t{1} << bits) < static_cast<std::size_t>(n)) ++bits;
    shift = 64 - bits;
    const std::size_t slots = std::size_t{1} << bits;
    sorted_ids.resize(n);
    sorted_positions.resize(n);
    // The sort's scratch, per-thread counts over the whole table and each particle's slot,
    // is not worth keeping between builds.
    std::vector<int> counts;
    std::vector<int> particle_slot;
    counting_sort(
        n, slots,
        [&](int j) {
            const Vector3& p = particles[j].get_position();
            return static_cast<int>(slot_of(cell_of(p.x()), cell_of(p.y()), cell_of(p.z())));
        },
        particle_slot, slot_start, counts, [&](int j, int k) {
            sorted_ids[k] = j;
            sorted_positions[k] = particles[j].get_position();
        });
}

}  // namespace Vornu
