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
#include <algorithm>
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
    // Ends the pass: the drift still bounds every particle's displacement since the build,
    // about the shift, as every list used in the pass assumed. Only contacts move particles
    // during a pass, and each of them reported its particles through moved().
    void end_pass(const std::vector<Particle>& particles) const;
    // Whether the lists should be built again before the pass: the lists taken at the build
    // stand while the drift stays within kSafeShare / 2 of the margin, and the pass's own
    // contacts raise it as they move particles, so a little of that is kept for them. Lists
    // taken afresh are appended, so a build also reclaims their space once they outgrow
    // the build's own.
    bool stale() const { return !(drift <= kRebuildShare * margin) || entries.size() > 2 * built_entries + starts.size(); }
    // Whether no particle can have a partner within the radius in this pass: every list
    // was taken at the build, empty, and they all still stand. The pass then has nothing to
    // prepare or walk (contacts made inert by a thickness below the particles' spacing).
    bool none_within_reach() const { return all_empty && usable_now(0.0, drift); }
    // Readies the pass's walk (after begin_pass and any rebuild), in parallel: every movable
    // particle's list that no longer stands is taken afresh where the grid serves it; the
    // particles none of whose candidates lies within the radius are marked quiet; and each
    // other particle's walk slots are taken for its current cell range.
    void prepare_pass(const std::vector<Particle>& particles, const std::vector<std::vector<int>>& neighbors,
                      const SpatialHash& hash);
    // Whether any particle is neither quiet nor fixed at the pass's start: otherwise no pair
    // is within the radius, no contact can move a particle, and the walk has nothing to do.
    bool walk_needed() const { return any_to_walk; }
    // The hash was built again: the walk slots of a list with a member whose bucket changed
    // (previous_buckets: each particle's bucket in the hash before) no longer hold.
    void new_frame(const SpatialHash& hash, const std::vector<int>& previous_buckets);

    // A particle as it was before the pass's contacts first moved it.
    struct Saved {
        int k;
        Vector3 position;
        Vector3 old_position;
    };
    // A walk's view of the pass so far: what the contacts solved by the walker have raised
    // the drift to, and whether they moved any particle. A walker of a shared walk keeps
    // every particle it moves first as it was, so that the pass can be walked again.
    struct Walker {
        double drift = 0.0;
        bool any_moved = false;
        bool keeps_saved = false;
        std::vector<Saved> saved;
        std::vector<int> partners;            // the turn's partners in the walk's order
        std::vector<int> hits;                // contacts()' scratch: entries within the radius
        std::vector<std::uint64_t> keys;      // and their (place in the walk, index) keys
        std::vector<int> seen;                // a shared walk's last look at each band's progress
    };
    // Readies a walker for the pass: alone, or as one of a team. A walker of a team cannot
    // know what the others moved, so it never takes a quiet particle's candidates as unmoved
    // without looking.
    void begin_walk(Walker& w, bool shared) const {
        w.drift = drift;
        w.any_moved = shared;
        w.keeps_saved = shared;
        w.saved.clear();
    }
    // The walk is over; `reached` is the largest drift its walkers reached.
    void end_walk(double reached) { drift = std::max(drift, reached); }
    // Before a contact of a shared walk moves particle k: keeps k as it was at the pass's
    // start, if no contact of the pass has moved it yet.
    void keep(const std::vector<Particle>& particles, int k, Walker& w) const {
        if (!(state[k] & kMoved)) w.saved.push_back({k, particles[k].get_position(), particles[k].get_old_position()});
    }
    // A shared walk given up: k is back as it was at the pass's start.
    void forget_move(int k) { state[k] &= static_cast<unsigned char>(~kMoved); }
    // Whether every movable particle's list, as prepared for the pass, would still stand at
    // drift `reached`, or at the drift now: then no turn of the pass needs the exact query.
    bool lists_stand(double reached) const { return usable_now(largest_list_drift, reached); }
    bool lists_stand_now() const { return lists_stand(drift); }
    // What a shared walk's plan is made from: the particle count, the lists and where the
    // particles were when they were taken; the version changes with every list.
    int particle_count() const { return static_cast<int>(starts.size()); }
    const std::vector<Vector3>& build_positions() const { return origins; }
    std::uint64_t version() const { return lists_version; }

    // Whether i's list still holds every partner its exact query could report.
    bool usable(int i, const Walker& w) const { return usable_now(list_drift[i], w.drift); }
    // Whether the pass's walk passes over i: i does not move (an inverse mass of exactly 0),
    // or its exact query is still empty at its turn. The latter holds when i was quiet at the
    // pass's start, its list still stands, and no contact of the pass has moved i or any of
    // its candidates since, so the list measures as it did then.
    bool passes_over(int i, const Walker& w) const {
        if (state[i] & kFixed) return true;
        if (state[i] != kQuiet || (!usable_now(quiet_drift, w.drift) && !usable_now(list_drift[i], w.drift))) {
            return false;
        }
        if (!w.any_moved) return true;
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
                  Walker& w, std::vector<int>& out);
    // Raises the walker's drift after a contact moved particle k, and marks k as moved in
    // this pass.
    void moved(const std::vector<Particle>& particles, int k, Walker& w);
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
    bool drift_bounds_every_displacement(const std::vector<Particle>& particles) const;

    // Whether a list taken at drift `taken` still stands at drift `now` (the drift part of
    // usable()); a particle without a list has an infinite one.
    bool usable_now(double taken, double now) const { return 2.0 * (taken + now) <= kSafeShare * margin; }
    bool any_within_radius(int i, const std::vector<Particle>& particles) const;
    // Takes i's walk slots for `range` (at most 27 cells).
    void take_slots(int i, const CellRange& range, const SpatialHash& hash);
    // contacts()' way for a member whose bucket two cells of the range share.
    void walk_keys(const CellRange& range, const SpatialHash& hash, const Walker& w,
                   std::vector<std::uint64_t>& keys) const;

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
    double quiet_drift = 0.0;  // the largest drift at which a quiet particle's list was taken
    ProximityGrid grid;   // the particles at the lists' build
    bool use_grid = false;
    bool any_to_walk = true;
    // Per entry, its walk slot: the place in the walk over walk_ranges[i] of the one cell
    // whose bucket is the entry's, or none, or several. Taken for the frame's hash.
    std::vector<unsigned char> slots;
    std::vector<CellRange> walk_ranges;
    std::vector<unsigned char> range_known;  // whether i's slots hold for walk_ranges[i]
    bool lanes = false;  // the lists' members measured four at a time (near_members.h)
    bool all_empty = false;  // every particle's list is the build's, and empty
    double largest_list_drift = 0.0;  // the largest drift at which a movable particle's list was taken
    std::uint64_t lists_version = 0;
};

}  // namespace Vornu
