#include "core/self_contacts/contact_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <omp.h>

#include "core/parallel.h"
#include "core/self_contacts/bounding_box.h"
#include "core/self_contacts/near_members.h"
#include "core/vornu_assert.h"

namespace Vornu {

namespace {

// The ranges of the solver's queries (radius = cell size) hold at most 27 cells; a wider one,
// such as that of a position far out, takes the hash's walk itself.
bool small(const CellRange& range) {
    std::int64_t cells = 1;
    for (int a = 0; a < 3; ++a) cells *= static_cast<std::int64_t>(range.hi[a]) - range.lo[a] + 1;
    return cells <= 27;
}

// A walk slot: the place of the one cell of a walk whose bucket is a particle's, or none of
// them, or several.
constexpr unsigned char kNoCell = 255;
constexpr unsigned char kSeveralCells = 254;

// The buckets of a walk's cells (at most 27), looked up by bucket: open addressing in a table
// of 64, so that a list's members find their slots in a probe or two each.
class CellTable {
public:
    CellTable(const CellRange& range, const SpatialHash& hash) {
        std::fill(std::begin(buckets), std::end(buckets), -1);
        unsigned char t = 0;
        hash.for_each_bucket_in_range(range, [&](int b) {
            const unsigned at = probe(b);
            places[at] = buckets[at] == b ? kSeveralCells : t;
            buckets[at] = b;
            ++t;
        });
    }
    unsigned char slot_of(int bucket) const {
        const unsigned at = probe(bucket);
        return buckets[at] == bucket ? places[at] : kNoCell;
    }

private:
    unsigned probe(int bucket) const {
        unsigned at = (static_cast<std::uint32_t>(bucket) * 2654435761u) >> 26;
        while (buckets[at] != -1 && buckets[at] != bucket) at = (at + 1) & 63u;
        return at;
    }
    int buckets[64];
    unsigned char places[64];
};

}  // namespace

// Each thread takes a contiguous share of the particles in index order and gathers its lists
// in scratch of its own; the shares are then laid back to back in thread order, so the
// result is the same for any number of threads.
void ContactCandidates::build(const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors,
                              double radius_, double margin_, std::uint64_t links_) {
    const int n = static_cast<int>(particles.size());
    radius = radius_;
    margin = margin_;
    links = links_;
    drift = 0.0;
    shift = Vector3::Zero();
    centres_known = 0;
    starts.assign(n, 0);
    ends.assign(n, 0);
    entries.clear();
    origins.resize(n);
    list_drift.resize(n);
    walk_ranges.resize(n);
    range_known.assign(n, 0);
    ++lists_version;
    lanes = NearMembers::lanes_serve(particles);
    // The grid also serves lists taken afresh later, while the drift is within a quarter of
    // the margin; past that, a particle whose list does not stand takes the exact query.
    use_grid = grid.plan(particles, radius + 1.25 * margin);
    if (use_grid) grid.sort(particles);

    bool unplaced = false;
    bool unlisted = false;
#pragma omp parallel if (n >= kMinParallelLoop) reduction(|| : unplaced, unlisted)
    {
        ThreadScratch& mine = thread_scratch();
        const Share share = share_of(0, n, omp_get_thread_num(), omp_get_num_threads());
        for (int i = share.first; i < share.last; ++i) {
            origins[i] = particles[i].get_position();
            unplaced = unplaced || !origins[i].allFinite();
            const std::size_t before = mine.entries.size();
            if (gather(i, particles, neighbors, true, mine.entries)) {
                starts[i] = static_cast<int>(before);
                ends[i] = static_cast<int>(mine.entries.size());
                list_drift[i] = 0.0;
                mine.refreshed.push_back(i);
            } else {
                list_drift[i] = HUGE_VAL;
                unlisted = true;
            }
        }
        append_thread_lists(mine);
    }
    built_entries = entries.size();
    all_empty = entries.empty() && !unlisted;
    // A particle at no finite place bounds no displacement from there: as when a pass
    // measures one, the drift is infinite and every particle takes the exact query until the
    // next build.
    if (unplaced) drift = HUGE_VAL;
}

bool ContactCandidates::gather(int i, const std::vector<Particle>& particles,
                               const std::vector<std::vector<int>>& neighbors, bool at_build,
                               std::vector<int>& out) const {
    const Vector3 pos = particles[i].get_position();
    const Vector3 shifted = pos - shift;
    const double reach = radius + margin;
    const double reach2 = reach * reach;
    // The kept position of j is its position at the grid's sort, taken with the lists. At the
    // build (no drift, no shift) it is j's current one, which then needs no second look;
    // later, j can be within reach now only if its kept one is within reach + drift, with
    // slack for rounding (an infinite or NaN drift fails covers()).
    const double kept_bound = at_build ? reach : reach + 1.01 * drift + 1e-9;
    if (!use_grid || !grid.covers(shifted, kept_bound)) return false;
    const double kept_bound2 = kept_bound * kept_bound;
    const std::vector<int>& excluded = neighbors[i];
    const std::size_t before = out.size();
    grid.for_each_near(shifted, kept_bound, [&](int j, const Vector3& kept) {
        if (j > i && kept_bound2 > (kept - shifted).squaredNorm() &&
            (at_build || reach2 > (particles[j].get_position() - pos).squaredNorm()) &&
            !std::binary_search(excluded.begin(), excluded.end(), j)) {
            out.push_back(j);
        }
    });
    // The grid reports a particle twice when two cells of the box share its slot.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(before), out.end()), out.end());
    return true;
}

// Each hit's walk slot gives its one place in the walk; a hit whose bucket several cells of
// the range share takes the walk's buckets themselves. Keys are few: an insertion sort.
bool ContactCandidates::contacts(int i, const CellRange& range, const SpatialHash& hash,
                                 const std::vector<Particle>& particles, Walker& w, std::vector<int>& out) {
    if (!small(range)) return false;
    VORNU_ASSERT(usable(i, w), "a candidate list answers for a particle after the drift it allows");
    const Vector3& pos = particles[i].get_position();
    w.hits.clear();
    NearMembers(particles, lanes).within(begin(i), ends[i] - starts[i], pos, radius * radius, starts[i], w.hits);
    if (w.hits.empty()) return true;
    if (!range_known[i] || !(walk_ranges[i] == range)) take_slots(i, range, hash);
    std::vector<std::uint64_t>& keys = w.keys;
    keys.clear();
    bool shared_bucket = false;
    for (int e : w.hits) {
        const unsigned char slot = slots[e];
        shared_bucket = shared_bucket || slot == kSeveralCells;
        if (slot < kSeveralCells) {
            keys.push_back(static_cast<std::uint64_t>(slot) << 32 | static_cast<std::uint32_t>(entries[e]));
        }
    }
    if (shared_bucket) walk_keys(range, hash, w, keys);
    for (std::size_t k = 1; k < keys.size(); ++k) {
        const std::uint64_t key = keys[k];
        std::size_t at = k;
        for (; at > 0 && keys[at - 1] > key; --at) keys[at] = keys[at - 1];
        keys[at] = key;
    }
    for (std::uint64_t key : keys) out.push_back(static_cast<int>(key & 0xFFFFFFFFu));
    return true;
}

// The hits' keys from the range's buckets themselves, each hit once for every cell of the
// range whose bucket is its own, in place of what the slots gave.
void ContactCandidates::walk_keys(const CellRange& range, const SpatialHash& hash, const Walker& w,
                                  std::vector<std::uint64_t>& keys) const {
    int buckets[27];
    int cells = 0;
    hash.for_each_bucket_in_range(range, [&](int b) { buckets[cells++] = b; });
    keys.clear();
    for (int e : w.hits) {
        const int j = entries[e];
        const int own = hash.bucket_of_particle(j);
        for (int t = 0; t < cells; ++t) {
            if (buckets[t] == own) keys.push_back(static_cast<std::uint64_t>(t) << 32 | static_cast<std::uint32_t>(j));
        }
    }
}

void ContactCandidates::take_slots(int i, const CellRange& range, const SpatialHash& hash) {
    const CellTable table(range, hash);
    for (int e = starts[i]; e < ends[i]; ++e) slots[e] = table.slot_of(hash.bucket_of_particle(entries[e]));
    walk_ranges[i] = range;
    range_known[i] = 1;
}

// A slot depends on the buckets of the walk's cells, which are the same in every frame's hash
// of one cell size (a new cell size comes with a new radius, and so new lists), and on the
// member's bucket, which is the bucket of where it was at the hash's build.
void ContactCandidates::new_frame(const SpatialHash& hash, const std::vector<int>& previous_buckets) {
    const int n = static_cast<int>(range_known.size());
    const std::vector<int>& buckets = hash.particle_buckets();
    if (previous_buckets.size() != buckets.size() || static_cast<int>(buckets.size()) != n) {
        std::fill(range_known.begin(), range_known.end(), 0);
        return;
    }
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
    for (int i = 0; i < n; ++i) {
        if (!range_known[i]) continue;
        for (const int* j = begin(i); j != end(i); ++j) {
            if (buckets[*j] != previous_buckets[*j]) {
                range_known[i] = 0;
                break;
            }
        }
    }
}

ContactCandidates::ThreadScratch& ContactCandidates::thread_scratch() {
#pragma omp single
    per_thread.resize(std::max<std::size_t>(per_thread.size(), omp_get_num_threads()));
    ThreadScratch& mine = per_thread[omp_get_thread_num()];
    mine.entries.clear();
    mine.refreshed.clear();
    return mine;
}

void ContactCandidates::append_thread_lists(ThreadScratch& mine) {
#pragma omp barrier
#pragma omp single
    {
        std::size_t base = entries.size();
        for (int t = 0; t < omp_get_num_threads(); ++t) {
            per_thread[t].base = base;
            base += per_thread[t].entries.size();
        }
        entries.resize(base);
        slots.resize(base);
    }
    const std::size_t base = mine.base;
    for (int i : mine.refreshed) {
        starts[i] += static_cast<int>(base);
        ends[i] += static_cast<int>(base);
    }
    std::copy(mine.entries.begin(), mine.entries.end(), entries.begin() + static_cast<std::ptrdiff_t>(base));
}

// Member by member: the first one within the radius ends the search, and it is usually
// among the first few.
bool ContactCandidates::any_within_radius(int i, const std::vector<Particle>& particles) const {
    const Vector3& pos = particles[i].get_position();
    const double radius2 = radius * radius;
    for (const int* j = begin(i); j != end(i); ++j) {
        if (radius2 > (particles[*j].get_position() - pos).squaredNorm()) return true;
    }
    return false;
}

// Each thread takes a contiguous share of the particles. A list that no longer stands is
// taken afresh into the thread's scratch (drift only grows during the pass, so it would not
// stand at the particle's turn either); the scratch lists are then appended to the entries
// in thread order. A particle the grid cannot serve is left without a list.
void ContactCandidates::prepare_pass(const std::vector<Particle>& particles,
                                     const std::vector<std::vector<int>>& neighbors, const SpatialHash& hash) {
    const int n = static_cast<int>(particles.size());
    state.assign(n, 0);
    double largest_quiet_drift = 0.0;
    double largest_drift = 0.0;
    bool to_walk = false;
    bool refreshed = false;
#pragma omp parallel if (n >= kMinParallelLoop) reduction(max : largest_quiet_drift, largest_drift) \
    reduction(|| : to_walk, refreshed)
    {
        // Marks i quiet, or takes its walk slots for its cell range now.
        auto measure = [&](int i) {
            if (!any_within_radius(i, particles)) {
                state[i] = kQuiet;
                largest_quiet_drift = std::max(largest_quiet_drift, list_drift[i]);
                return;
            }
            to_walk = true;
            const CellRange range = hash.range_of(particles[i].get_position(), radius);
            if (small(range) && (!range_known[i] || !(walk_ranges[i] == range))) take_slots(i, range, hash);
        };
        ThreadScratch& mine = thread_scratch();
        std::vector<int>& local = mine.entries;
        const Share share = share_of(0, n, omp_get_thread_num(), omp_get_num_threads());
        for (int i = share.first; i < share.last; ++i) {
            if (particles[i].get_inverse_mass() == 0.0) {
                state[i] = kFixed;
                continue;
            }
            if (usable_now(list_drift[i], drift)) {
                measure(i);
            } else {
                const std::size_t before = local.size();
                if (gather(i, particles, neighbors, false, local)) {
                    starts[i] = static_cast<int>(before);
                    ends[i] = static_cast<int>(local.size());
                    list_drift[i] = drift;
                    range_known[i] = 0;
                    mine.refreshed.push_back(i);
                    refreshed = true;
                } else {
                    list_drift[i] = HUGE_VAL;
                    to_walk = true;
                }
            }
            largest_drift = std::max(largest_drift, list_drift[i]);
        }
        append_thread_lists(mine);
        for (int i : mine.refreshed) measure(i);
    }
    quiet_drift = largest_quiet_drift;
    largest_list_drift = largest_drift;
    any_to_walk = to_walk;
    if (refreshed) {
        ++lists_version;
        all_empty = false;
    }
}
// The shift is the centre of the displacements' bounding box, which halves the drift of a
// cloth whose free part falls while pinned particles stay (their mean lies near the movers').
// Once two passes since the build have measured that centre, a pass takes its shift from
// their line instead (the centre moves smoothly with the cloth), so that one sweep measures
// both the drift about it and the box whose centre the next pass continues from.
void ContactCandidates::begin_pass(const std::vector<Particle>& particles) {
    const int n = static_cast<int>(particles.size());
    auto displacement = [&](int k) { return Vector3(particles[k].get_position() - origins[k]); };
    Vector3 low;
    Vector3 high;
    if (centres_known < 2) {
        finite_box(n, displacement, low, high);
        shift = 0.5 * (low + high);
    } else {
        shift = 2.0 * last_centre - previous_centre;
    }
    drift = box_and_reach(n, displacement, shift, low, high);
    remember_centre(0.5 * (low + high));
}

void ContactCandidates::remember_centre(const Vector3& centre) {
    previous_centre = last_centre;
    last_centre = centre;
    centres_known = std::min(centres_known + 1, 2);
}

void ContactCandidates::end_pass(const std::vector<Particle>& particles) const {
    VORNU_ASSERT(drift_bounds_every_displacement(particles), "a particle moved further than the drift says");
}

// The same distance as moved() measures; a NaN displacement only with an infinite drift.
bool ContactCandidates::drift_bounds_every_displacement(const std::vector<Particle>& particles) const {
    if (drift == HUGE_VAL) return true;
    for (std::size_t k = 0; k < origins.size(); ++k) {
        if (!((particles[k].get_position() - origins[k] - shift).norm() <= drift)) return false;
    }
    return true;
}

// The drift grows only where the squared displacement exceeds its square: the square root
// of a square at most drift * drift, rounded, is at most drift, so the drift comes out as the
// largest of the distances, as measured one by one.
void ContactCandidates::moved(const std::vector<Particle>& particles, int k, Walker& w) {
    state[k] |= kMoved;
    w.any_moved = true;
    const Vector3& p = particles[k].get_position();
    const double d2 = (p - origins[k] - shift).squaredNorm();
    if (!(d2 <= w.drift * w.drift)) {
        const double d = std::sqrt(d2);
        if (!(d <= w.drift)) w.drift = std::isnan(d) ? HUGE_VAL : d;
    }
}

}  // namespace Vornu
