#pragma once
// Candidate lists for the self-contact pass, so that the serial pass measures a handful of
// close particles instead of walking 27 buckets per particle and substep.
//
// A particle's list holds, in index order, every particle j above it, not among its
// neighbours, that was closer than reach = radius + margin when the list was taken. Any
// particle within the radius now was within reach then, as long as no pair can have closed
// in by the margin since, so the list holds every partner the exact query could report.
// Which of them it reports, and in what order, is the hash's business: the spatial hash is
// frozen for the whole frame, and its walk over the cell range of the particle's position
// reports j once for every cell of the range whose bucket is j's, cells in walk order and
// each bucket in ascending index, keeping those within the radius now. contacts() rebuilds
// exactly that from the list's members within the radius, whatever the range; a particle
// crossing cells needs no new list.
//
// The closing bound: with u_k the displacement of particle k since the lists' build and s
// any common shift, |u_i - u_j| <= |u_i - s| + |u_j - s| <= 2 drift, where drift is the
// largest |u_k - s|. Between a list taken at drift d1 and now, a pair has closed in by at
// most 2 (d1 + drift). The pass measures drift (s at or near the centre of the
// displacements' bounding box) at its start and raises it as its contacts move particles;
// a list is used only while that bound stays well below the margin. Once the drift nears
// that limit, the solver builds all lists again, in parallel, from the current positions.
//
// The lists come from a proximity grid of their own (cells at least reach wide, a table that
// grows with the particle count), which keeps each particle's position at the build: a list
// taken afresh later measures the current position of an entry only when its kept one lies
// within reach + drift of the querying particle, shifted by s. A particle the grid cannot
// serve (a position far out, or no finite reach) gets no list and takes the exact query.
#include <cstdint>
#include <vector>

#include "core/particle.h"
#include "core/self_contacts/proximity_grid.h"
#include "core/self_contacts/spatial_hash.h"
#include "core/types.h"

namespace Vornu {

class ContactCandidates {
public:
    // Takes every particle's list from its current position; `links` names the state of the
    // neighbours the lists leave out.
    void build(const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors,
               double radius, double margin, std::uint64_t links);
    // Whether the lists were taken for n particles, this radius and margin and these links; the
    // positions since are the drift's business. Lists kept over frames follow each frame's
    // hash: they hold particles, not buckets.
    bool taken_for(int n, double radius_now, double margin_now, std::uint64_t links_now) const {
        return n == static_cast<int>(origins.size()) && radius_now == radius && margin_now == margin &&
               links_now == links && !origins.empty();
    }
    // Measures the drift since the build; called at the start of every pass.
    void begin_pass(const std::vector<Particle>& particles);
    // Raises the drift after a contact moved particle k, and marks k as moved in this pass.
    void moved(const std::vector<Particle>& particles, int k);
    // Ends the pass: the drift still bounds every particle's displacement since the build,
    // about the shift, as every list used in the pass assumed. Only contacts move particles
    // during a pass, and each of them reported its particles through moved().
    void end_pass(const std::vector<Particle>& particles) const;
    // Whether i's list still holds every partner its exact query could report.
    bool usable(int i) const { return usable_now(list_drift[i]); }
    // Whether the lists should be built again before the pass: the lists taken at the build
    // stand while the drift stays within kSafeShare / 2 of the margin, and the pass's own
    // contacts raise it as they move particles, so a little of that is kept for them. Lists
    // taken afresh are appended, so a build also reclaims their space once they outgrow
    // the build's own.
    bool stale() const { return !(drift <= kRebuildShare * margin) || entries.size() > 2 * built_entries + starts.size(); }
    // Readies the pass's serial walk (after begin_pass and any rebuild), in parallel: every
    // movable particle's list that no longer stands is taken afresh where the grid serves it,
    // and the particles none of whose candidates lies within the radius are marked quiet.
    void prepare_pass(const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors);
    // Whether the pass's walk passes over i: i does not move (an inverse mass of exactly 0),
    // or its exact query is still empty at its turn. The latter holds when i was quiet at the
    // pass's start, its list still stands, and no contact of the pass has moved i or any of
    // its candidates since, so the list measures as it did then.
    bool passes_over(int i) const {
        if (state[i] & kFixed) return true;
        if (state[i] != kQuiet || (!usable_now(quiet_drift) && !usable_now(list_drift[i]))) return false;
        if (!any_moved) return true;
        for (const int* j = begin(i); j != end(i); ++j) {
            if (state[*j] & kMoved) return false;
        }
        return true;
    }
    // What the hash's exact walk over `range` reports for i at its turn (i's list usable, the
    // hash built this frame), appended to out: each member of i's list within the radius of
    // i's current position, once for every cell of the range whose bucket is its own, in the
    // walk's order. False, with nothing appended, for a range of more than 27 cells, which
    // takes the walk itself.
    bool contacts(int i, const CellRange& range, const SpatialHash& hash, const std::vector<Particle>& particles,
                  std::vector<int>& out);
    const int* begin(int i) const { return entries.data() + starts[i]; }
    const int* end(int i) const { return entries.data() + ends[i]; }

    // Share of the margin that the closing bound may use; the rest absorbs rounding.
    static constexpr double kSafeShare = 0.9;
    // The drift, as a share of the margin, from which the lists are built again: 0.075 of
    // the margin below where they stop standing (0.45). Rebuilding later costs fewer builds
    // than it costs in lists that stop standing during a pass.
    static constexpr double kRebuildShare = 0.375;

private:
    // Takes i's list afresh from the grid into out (sorted, each partner once); false when the
    // grid cannot serve i's current position. At the build, the positions the grid keeps are
    // the current ones.
    bool gather(int i, const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors,
                bool at_build, std::vector<int>& out) const;
    bool any_within_radius(int i, const int* first, const int* last, const std::vector<Particle>& particles) const;
    bool drift_bounds_every_displacement(const std::vector<Particle>& particles) const;

    // Whether a list taken at drift `taken` still stands (the drift part of usable()); a
    // particle without a list has an infinite one.
    bool usable_now(double taken) const { return 2.0 * (taken + drift) <= kSafeShare * margin; }

    // Bits of state[]: quiet at the pass's start; moved by a contact of this pass; never
    // moved by the pass's own contacts (inverse mass 0), so it never queries.
    static constexpr unsigned char kQuiet = 1;
    static constexpr unsigned char kMoved = 2;
    static constexpr unsigned char kFixed = 4;

    double radius = 0.0;
    double margin = 0.0;
    std::uint64_t links = 0;
    double drift = 0.0;
    Vector3 shift = Vector3::Zero();
    // The centres of the displacements' boxes of the last two passes since the build, and
    // how many of them there are (see begin_pass).
    Vector3 last_centre = Vector3::Zero();
    Vector3 previous_centre = Vector3::Zero();
    int centres_known = 0;
    void remember_centre(const Vector3& centre);
    std::vector<int> starts;            // i's list is entries[starts[i], ends[i])
    std::vector<int> ends;
    std::vector<int> entries;           // the build's lists, then lists taken afresh appended
    std::size_t built_entries = 0;      // the build's share of entries
    std::vector<double> list_drift;     // the drift when each list was taken
    std::vector<Vector3> origins;       // positions at the build
    // What one thread of a build or a pass's preparation works in, kept across frames: its
    // lists before they go into entries, the particles it took lists for, and where its lists
    // go.
    struct ThreadScratch {
        std::vector<int> entries;
        std::vector<int> refreshed;
        std::size_t base = 0;
    };
    std::vector<ThreadScratch> per_thread;
    // The calling thread's scratch, emptied; every thread of the enclosing region calls it.
    ThreadScratch& thread_scratch();
    // Appends each thread's scratch lists to entries, in thread order, and moves the lists
    // of the particles it took them for there; every thread of the region calls it.
    void append_thread_lists(ThreadScratch& mine);
    std::vector<unsigned char> state;   // per particle, kQuiet | kMoved | kFixed
    bool any_moved = false;
    double quiet_drift = 0.0;  // the largest drift at which a quiet particle's list was taken
    ProximityGrid grid;   // the particles at the lists' build
    bool use_grid = false;
    // contacts()' scratch: the list's members within the radius, the range's buckets, and
    // the walk's keys (place of the cell in the walk, index).
    std::vector<int> hits;
    std::vector<int> range_buckets;
    std::vector<std::uint64_t> keys;
};

}  // namespace Vornu
