#include "core/self_contacts/contact_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <omp.h>

#include "core/parallel.h"
#include "core/self_contacts/bounding_box.h"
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
    // The grid also serves lists taken afresh later, while the drift is within a quarter of
    // the margin; past that, a particle whose list does not stand takes the exact query.
    use_grid = grid.plan(particles, radius + 1.25 * margin);
    if (use_grid) grid.sort(particles);

    bool unplaced = false;
#pragma omp parallel if (n >= kMinParallelLoop) reduction(|| : unplaced)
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
            }
        }
        append_thread_lists(mine);
    }
    built_entries = entries.size();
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

bool ContactCandidates::contacts(int i, const CellRange& range, const SpatialHash& hash,
                                 const std::vector<Particle>& particles, std::vector<int>& out) {
    if (!small(range)) return false;
    VORNU_ASSERT(usable(i), "a candidate list answers for a particle after the drift it allows");
    const Vector3& pos = particles[i].get_position();
    const double radius2 = radius * radius;
    hits.clear();
    for (const int* j = begin(i); j != end(i); ++j) {
        if (radius2 > (particles[*j].get_position() - pos).squaredNorm()) hits.push_back(*j);
    }
    if (hits.empty()) return true;
    range_buckets.clear();
    hash.for_each_bucket_in_range(range, [&](int b) { range_buckets.push_back(b); });
    keys.clear();
    const int cells = static_cast<int>(range_buckets.size());
    for (int j : hits) {
        const int own = hash.bucket_of_particle(j);
        for (int t = 0; t < cells; ++t) {
            if (range_buckets[t] == own) keys.push_back(static_cast<std::uint64_t>(t) << 32 | static_cast<std::uint32_t>(j));
        }
    }
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t key : keys) out.push_back(static_cast<int>(key & 0xFFFFFFFFu));
    return true;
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
    }
    const std::size_t base = mine.base;
    for (int i : mine.refreshed) {
        starts[i] += static_cast<int>(base);
        ends[i] += static_cast<int>(base);
    }
    std::copy(mine.entries.begin(), mine.entries.end(), entries.begin() + static_cast<std::ptrdiff_t>(base));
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

// Each thread takes a contiguous share of the particles. A list that no longer stands is
// taken afresh into the thread's scratch (drift only grows during the pass, so it would not
// stand at the particle's turn either); the scratch lists are then appended to the entries
// in thread order. A particle the grid cannot serve is left without a list.
void ContactCandidates::prepare_pass(const std::vector<Particle>& particles,
                                     const std::vector<std::vector<int>>& neighbors) {
    const int n = static_cast<int>(particles.size());
    state.assign(n, 0);
    any_moved = false;
    double largest_quiet_drift = 0.0;
#pragma omp parallel if (n >= kMinParallelLoop) reduction(max : largest_quiet_drift)
    {
        ThreadScratch& mine = thread_scratch();
        std::vector<int>& local = mine.entries;
        const Share share = share_of(0, n, omp_get_thread_num(), omp_get_num_threads());
        for (int i = share.first; i < share.last; ++i) {
            if (particles[i].get_inverse_mass() == 0.0) {
                state[i] = kFixed;
                continue;
            }
            bool hit;
            if (usable(i)) {
                hit = any_within_radius(i, begin(i), end(i), particles);
            } else {
                const std::size_t before = local.size();
                if (!gather(i, particles, neighbors, false, local)) {
                    list_drift[i] = HUGE_VAL;
                    continue;
                }
                starts[i] = static_cast<int>(before);
                ends[i] = static_cast<int>(local.size());
                list_drift[i] = drift;
                mine.refreshed.push_back(i);
                hit = any_within_radius(i, local.data() + before, local.data() + local.size(), particles);
            }
            if (!hit) {
                state[i] = kQuiet;
                largest_quiet_drift = std::max(largest_quiet_drift, list_drift[i]);
            }
        }
        append_thread_lists(mine);
    }
    quiet_drift = largest_quiet_drift;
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

void ContactCandidates::moved(const std::vector<Particle>& particles, int k) {
    state[k] |= kMoved;
    any_moved = true;
    const double d = (particles[k].get_position() - origins[k] - shift).norm();
    if (!(d <= drift)) drift = std::isnan(d) ? HUGE_VAL : d;
}

}  // namespace Vornu
