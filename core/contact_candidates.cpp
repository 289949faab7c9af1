#include "core/contact_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <omp.h>

#include "core/counting_sort.h"
#include "core/parallel.h"
#include "core/team_plan.h"

namespace Vornu {

namespace {
// Cell coordinates beyond this magnitude are not hashed: such a query keeps the hash's walk.
constexpr double kGridCellLimit = 4294967296.0;  // 2^32
constexpr std::int64_t kFarCell = std::numeric_limits<std::int64_t>::min();
}  // namespace

namespace {

// The bounding box of point(k) over k < n, finite points only; low is above high when no
// point is finite.
template <class Point>
void finite_box(int n, Point&& point, Vector3& low, Vector3& high) {
    double lx = HUGE_VAL, ly = HUGE_VAL, lz = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL, hz = -HUGE_VAL;
#pragma omp parallel for schedule(static) reduction(min : lx, ly, lz) reduction(max : hx, hy, hz) \
    if (n >= kMinParallelLoop)
    for (int k = 0; k < n; ++k) {
        const Vector3 p = point(k);
        if (!p.allFinite()) continue;
        lx = std::min(lx, p.x());
        ly = std::min(ly, p.y());
        lz = std::min(lz, p.z());
        hx = std::max(hx, p.x());
        hy = std::max(hy, p.y());
        hz = std::max(hz, p.z());
    }
    low = Vector3(lx, ly, lz);
    high = Vector3(hx, hy, hz);
}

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

namespace {

// The walk's own list for a particle at pos over `range`, from the grid: every particle near
// pos that `keep` accepts goes in once for each cell of the range whose bucket is its own,
// keyed by that cell's place in the walk and its index, and the keys sorted are the walk's
// order (a particle the grid reports twice gives the same keys twice, kept once). keep sees
// each particle with its position at the grid's sort, which is its kept one in the hash.
// A range of at most 27 cells, as the solver's queries (radius = cell size) have; wider
// ones, such as those of far-out positions, keep the walk.
bool small(const CellRange& range) {
    std::int64_t cells = 1;
    for (int a = 0; a < 3; ++a) cells *= static_cast<std::int64_t>(range.hi[a]) - range.lo[a] + 1;
    return cells <= 27;
}

template <typename Keep>
void gather_from_grid(const SpatialHash& hash, const ProximityGrid& grid, const CellRange& range,
                      const Vector3& center, double radius, Keep&& keep, GatherScratch& scratch,
                      std::vector<int>& out) {
    std::vector<int>& buckets = scratch.buckets;
    std::vector<std::uint64_t>& found = scratch.found;
    buckets.clear();
    found.clear();
    hash.for_each_bucket_in_range(range, [&](int b) { buckets.push_back(b); });
    const int cells = static_cast<int>(buckets.size());
    grid.for_each_near(center, radius, [&](int j, const Vector3& at_sort) {
        if (!keep(j, at_sort)) return;
        const int own = hash.bucket_of_particle(j);
        for (int t = 0; t < cells; ++t) {
            if (buckets[t] == own) found.push_back(static_cast<std::uint64_t>(t) << 32 | static_cast<std::uint32_t>(j));
        }
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (std::uint64_t key : found) out.push_back(static_cast<int>(key & 0xFFFFFFFFu));
}

}  // namespace

// Each thread takes a contiguous share of the particles in index order and gathers its lists
// in scratch of its own; the shares are then laid back to back in thread order, so the
// result is the same for any number of threads.
void ContactCandidates::build(const SpatialHash& hash, const std::vector<Particle>& particles,
                              const std::vector<std::vector<int>>& neighbors, double radius_, double margin_) {
    const int n = static_cast<int>(particles.size());
    radius = radius_;
    margin = margin_;
    drift = 0.0;
    shift = Vector3::Zero();
    starts.assign(static_cast<std::size_t>(n) + 1, 0);
    ends.resize(n);
    ranges.resize(n);
    origins.resize(n);
    list_drift.assign(n, 0.0);
    const double reach = radius + margin;
    const double reach2 = reach * reach;
    // The grid also serves refresh(), whose kept positions may be up to a quarter of the
    // margin further out while the lists stand.
    // While the buckets hold about one particle each the walk reads little and stays cheaper,
    // unless reach is far below the particles' spacing (contacts made inert by a tiny
    // thickness): a query then touches one or two of the grid's cells per axis.
    use_grid = grid.plan(particles, reach + 0.25 * margin) &&
               (n > hash.get_table_size() || grid.cell_size() > 4.0 * reach);
    if (use_grid) grid.sort(particles);

#pragma omp parallel if (n >= kMinParallelLoop)
    {
        ThreadScratch& mine = thread_scratch();
        std::vector<int>& local = mine.entries;
        const Share share = share_of(0, n, omp_get_thread_num(), omp_get_num_threads());
        const int first = share.first;
        const int last = share.last;
        for (int i = first; i < last; ++i) {
            const Vector3& pos = particles[i].get_position();
            origins[i] = pos;
            ranges[i] = hash.range_of(pos, radius);
            const std::vector<int>& excluded = neighbors[i];
            const std::size_t before = local.size();
            auto keep = [&](int j, const Vector3& at) {
                return j > i && reach2 > (at - pos).squaredNorm() &&
                       !std::binary_search(excluded.begin(), excluded.end(), j);
            };
            if (use_grid && small(ranges[i]) && grid.covers(pos, reach)) {
                gather_from_grid(hash, grid, ranges[i], pos, reach, keep, mine.gather, local);
            } else {
                hash.for_each_in_range_at_build(ranges[i], [&](int j, const Vector3& at_build) {
                    if (keep(j, at_build)) local.push_back(j);
                });
            }
            starts[i + 1] = static_cast<int>(local.size() - before);
        }
#pragma omp barrier
#pragma omp single
        {
            for (int i = 0; i < n; ++i) starts[i + 1] += starts[i];
            entries.resize(starts[n]);
        }
        for (int i = first; i < last; ++i) ends[i] = starts[i + 1];
        if (first < last) std::copy(local.begin(), local.end(), entries.begin() + starts[first]);
    }
}

void ContactCandidates::gather(int i, const CellRange& range, const SpatialHash& hash,
                               const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors,
                               GatherScratch& scratch, std::vector<int>& out) const {
    const Vector3 pos = particles[i].get_position();
    const Vector3 shifted = pos - shift;
    const double reach = radius + margin;
    const double reach2 = reach * reach;
    // Slack over the bound for rounding; an infinite or NaN drift lets every entry through.
    const double kept_bound = reach + 1.01 * drift + 1e-9;
    const double kept_bound2 = kept_bound * kept_bound;
    const std::vector<int>& excluded = neighbors[i];
    // The kept position of j is origins[j]: the hash's kept positions and the grid were both
    // taken with the lists.
    auto keep = [&](int j, const Vector3& kept) {
        return j > i && (kept - shifted).squaredNorm() < kept_bound2 &&
               reach2 > (particles[j].get_position() - pos).squaredNorm() &&
               !std::binary_search(excluded.begin(), excluded.end(), j);
    };
    if (use_grid && small(range) && grid.covers(shifted, kept_bound)) {
        gather_from_grid(hash, grid, range, shifted, kept_bound, keep, scratch, out);
    } else {
        hash.for_each_in_range_at_build(range, [&](int j, const Vector3& at_build) {
            if (keep(j, at_build)) out.push_back(j);
        });
    }
}

void ContactCandidates::refresh(int i, const CellRange& range, const SpatialHash& hash,
                                const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors) {
    starts[i] = static_cast<int>(entries.size());
    gather(i, range, hash, particles, neighbors, refresh_scratch, entries);
    ends[i] = static_cast<int>(entries.size());
    ranges[i] = range;
    list_drift[i] = drift;
}

ContactCandidates::ThreadScratch& ContactCandidates::thread_scratch() {
#pragma omp single
    per_thread.resize(std::max<std::size_t>(per_thread.size(), omp_get_num_threads()));
    ThreadScratch& mine = per_thread[omp_get_thread_num()];
    mine.entries.clear();
    mine.refreshed.clear();
    return mine;
}

bool ContactCandidates::any_within_radius(int i, const int* first, const int* last,
                                          const std::vector<Particle>& particles) const {
    const Vector3& pos = particles[i].get_position();
    const double radius2 = radius * radius;
    for (const int* j = first; j != last; ++j) {
        if (radius2 > (particles[*j].get_position() - pos).squaredNorm()) return true;
    }
    return false;
}

// Each thread takes a contiguous share of the particles. A list that no longer stands for
// its particle's query is taken afresh into the thread's scratch, as refresh() would at the
// particle's turn (drift only grows during the pass, so it would be refreshed then too); the
// scratch lists are then appended to the entries in thread order.
void ContactCandidates::prepare_pass(const SpatialHash& hash, const std::vector<Particle>& particles,
                                     const std::vector<std::vector<int>>& neighbors) {
    const int n = static_cast<int>(particles.size());
    state.assign(n, 0);
    any_moved = false;
    double largest_quiet_drift = 0.0;
#pragma omp parallel if (n >= kMinParallelLoop) reduction(max : largest_quiet_drift)
    {
        ThreadScratch& mine = thread_scratch();
        std::vector<int>& local = mine.entries;
        std::vector<int>& refreshed = mine.refreshed;
        const Share share = share_of(0, n, omp_get_thread_num(), omp_get_num_threads());
        for (int i = share.first; i < share.last; ++i) {
            if (particles[i].get_inverse_mass() == 0.0) {
                state[i] = kFixed;
                continue;
            }
            const CellRange range = hash.range_of(particles[i].get_position(), radius);
            bool hit;
            if (usable(i, range)) {
                hit = any_within_radius(i, begin(i), end(i), particles);
            } else {
                const std::size_t before = local.size();
                gather(i, range, hash, particles, neighbors, mine.gather, local);
                starts[i] = static_cast<int>(before);
                ends[i] = static_cast<int>(local.size());
                ranges[i] = range;
                list_drift[i] = drift;
                refreshed.push_back(i);
                hit = any_within_radius(i, local.data() + before, local.data() + local.size(), particles);
            }
            if (!hit) {
                state[i] = kQuiet;
                largest_quiet_drift = std::max(largest_quiet_drift, list_drift[i]);
            }
        }
#pragma omp barrier
#pragma omp single
        {
            std::size_t base = entries.size();
            for (int t = 0; t < omp_get_num_threads(); ++t) {
                per_thread[t].base = base;
                base += per_thread[t].entries.size();
            }
            entries.resize(base);
        }
        const std::size_t base = mine.base;
        for (int i : refreshed) {
            starts[i] += static_cast<int>(base);
            ends[i] += static_cast<int>(base);
        }
        std::copy(local.begin(), local.end(), entries.begin() + base);
    }
    quiet_drift = largest_quiet_drift;
}

// The shift is the centre of the displacements' bounding box, which halves the drift of a
// cloth whose free part falls while pinned particles stay (their mean lies near the movers').
void ContactCandidates::begin_pass(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(particles.size());
    Vector3 low;
    Vector3 high;
    finite_box(n, [&](int k) { return Vector3(particles[k].get_position() - origins[k]); }, low, high);
    shift = n > 0 ? Vector3(0.5 * (low + high)) : Vector3(Vector3::Zero());
    // drift is only a bound that decides which of two exact paths runs; a NaN or infinite
    // displacement (which the box above passes over) makes it infinite.
    double largest = 0.0;
#pragma omp parallel for schedule(static) reduction(max : largest) if (n >= kMinParallelLoop)
    for (int k = 0; k < n; ++k) {
        const double d = (particles[k].get_position() - origins[k] - shift).norm();
        // A non-finite position makes every list unusable.
        largest = std::isnan(d) ? HUGE_VAL : std::max(largest, d);
    }
    drift = largest;
}

void ContactCandidates::moved(const std::vector<Particle>& particles, int k) {
    state[k] |= kMoved;
    any_moved = true;
    const double d = (particles[k].get_position() - origins[k] - shift).norm();
    if (!(d <= drift)) drift = std::isnan(d) ? HUGE_VAL : d;
}

}  // namespace Vornu
