#pragma once
// Candidate lists for the self-contact pass, so that the serial pass measures a handful of
// close particles instead of walking 27 buckets per particle and substep.
//
// The spatial hash is frozen for the whole frame, so a particle's exact query depends only
// on the cell range it computes from its current position and on the current distances.
// Once per frame, in parallel, each particle walks the buckets of its range in the query's
// own order, repeats kept, and keeps the entries j above it, not among its neighbours, and
// closer than reach = radius + margin. Filtering keeps order, so while a particle's range is
// unchanged and no pair can have closed in by the margin since its list was taken, testing
// the list with the current positions yields exactly the query's contacts, in its order.
// When that cannot be shown, the pass refreshes the particle's list: one walk of its range
// from the current positions, which also serves as that substep's query.
//
// The closing bound: with u_k the displacement of particle k since the frame's start and s
// any common shift, |u_i - u_j| <= |u_i - s| + |u_j - s| <= 2 drift, where drift is the
// largest |u_k - s|. Between a list taken at drift d1 and now, a pair has closed in by at
// most 2 (d1 + drift). The pass measures drift (s = the centre of the displacements'
// bounding box) at its start and raises it as its contacts move particles; a list is used
// only while that bound stays well below the margin. Once the drift has used half of it, the solver refreshes the hash's kept
// positions and builds all lists again, in parallel, from the current positions.
//
// A walk reads the positions the hash kept from its build, in bucket order, and measures the
// current position of an entry only when its kept one lies within reach + drift of the
// querying particle, shifted by s: the others cannot be within reach now.
//
// The hash's table has a fixed number of buckets, so on a large cloth each bucket holds
// particles of many far-apart cells and a walk reads mostly entries it then rejects. A build
// of all lists therefore finds the particles within reach through a proximity grid of its
// own (cells at least reach wide, a table that grows with the particle count) and then puts
// each one where the walk would report it: once for every cell of the range whose bucket is
// the particle's, ordered by that cell's place in the walk and, within it, by index, which
// is the order and the repeats of the walk itself.
#include <cstdint>
#include <vector>

#include "core/particle.h"
#include "core/spatial_hash.h"
#include "core/types.h"

namespace Vornu {

// Particles sorted by cubic cell, the cells hashed into a power-of-two table of at least
// the particle count, so that a bucket holds about one cell's particles.
class ProximityGrid {
public:
    // Chooses the cells for queries of up to reach around the particles' current positions,
    // a little wider than reach; returns whether the grid can answer such queries.
    bool plan(const std::vector<Particle>& particles, double reach);
    // Sorts the particles by the cell of their current position (after plan).
    void sort(const std::vector<Particle>& particles);
    // Whether a query of radius at most the build's reach around pos stays within the grid's
    // cells, at most three per axis.
    bool covers(const Vector3& pos, double radius) const;
    double cell_size() const { return cell; }
    // Calls visit(id, position) for every particle in the cells that the box of pos +-
    // radius touches (a superset of those within radius), with the particle's position at
    // the sort, in no particular order. Two cells of the box that share a slot report its
    // particles twice; a caller keeps what it needs once.
    template <typename Visit>
    void for_each_near(const Vector3& pos, double radius, Visit&& visit) const;

private:
    std::int64_t cell_of(double x) const;
    std::size_t slot_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const;

    double reach = 0.0;
    double cell = 0.0;
    int shift = 64;
    std::vector<int> slot_start;
    std::vector<int> sorted_ids;
    std::vector<Vector3> sorted_positions;  // position of sorted_ids[e] at the sort, read in order
};

template <typename Visit>
void ProximityGrid::for_each_near(const Vector3& pos, double radius, Visit&& visit) const {
    std::int64_t lo[3];
    std::int64_t hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = cell_of(pos[a] - radius);
        hi[a] = cell_of(pos[a] + radius);
    }
    // At most 3 cells per axis (see covers).
    for (std::int64_t ix = lo[0]; ix <= hi[0]; ++ix) {
        for (std::int64_t iy = lo[1]; iy <= hi[1]; ++iy) {
            for (std::int64_t iz = lo[2]; iz <= hi[2]; ++iz) {
                const std::size_t slot = slot_of(ix, iy, iz);
                for (int e = slot_start[slot]; e < slot_start[slot + 1]; ++e) visit(sorted_ids[e], sorted_positions[e]);
            }
        }
    }
}

// Scratch of one list taken from the grid: the range's buckets in walk order, and the keys
// (place in the walk, index) of what the list holds.
struct GatherScratch {
    std::vector<int> buckets;
    std::vector<std::uint64_t> found;
};

class ContactCandidates {
public:
    // Takes every particle's list from the positions at the hash's build, which must be the
    // particles' current ones.
    void build(const SpatialHash& hash, const std::vector<Particle>& particles,
               const std::vector<std::vector<int>>& neighbors, double radius, double margin);
    // Measures the drift since the build; called at the start of every pass.
    void begin_pass(const std::vector<Particle>& particles);
    // Raises the drift after a contact moved particle k, and marks k as moved in this pass.
    void moved(const std::vector<Particle>& particles, int k);
    // Whether i's list stands for its exact query over `range`.
    bool usable(int i, const CellRange& range) const {
        return usable_now(list_drift[i]) && range == ranges[i];
    }
    // Whether the lists have used half of the margin's budget: from here on most would be
    // refreshed one by one, and taking them all afresh in parallel is cheaper.
    bool stale() const { return !(4.0 * drift <= kSafeShare * margin); }
    // Takes i's list afresh over `range` from the current positions.
    void refresh(int i, const CellRange& range, const SpatialHash& hash, const std::vector<Particle>& particles,
                 const std::vector<std::vector<int>>& neighbors);
    // Readies the pass's serial walk (after begin_pass and any rebuild), in parallel: every
    // movable particle's list is brought up to date over its current range, and the particles
    // none of whose candidates lies within the radius are marked quiet.
    void prepare_pass(const SpatialHash& hash, const std::vector<Particle>& particles,
                      const std::vector<std::vector<int>>& neighbors);
    // Whether the pass's walk passes over i: i does not move (an inverse mass of exactly 0),
    // or its exact query is still empty at its turn. The latter holds when i was quiet at the
    // pass's start, its list still stands for its query, and no contact of the pass has moved
    // i or any of its candidates since, so the list measures as it did then.
    bool passes_over(int i) const {
        if (state[i] & kFixed) return true;
        if (state[i] != kQuiet || (!usable_now(quiet_drift) && !usable_now(list_drift[i]))) return false;
        if (!any_moved) return true;
        for (const int* j = begin(i); j != end(i); ++j) {
            if (state[*j] & kMoved) return false;
        }
        return true;
    }
    const int* begin(int i) const { return entries.data() + starts[i]; }
    const int* end(int i) const { return entries.data() + ends[i]; }

    // Share of the margin that the closing bound may use; the rest absorbs rounding.
    static constexpr double kSafeShare = 0.9;

private:
    // Gathers i's list over `range` from the current positions into out.
    void gather(int i, const CellRange& range, const SpatialHash& hash, const std::vector<Particle>& particles,
                const std::vector<std::vector<int>>& neighbors, GatherScratch& scratch, std::vector<int>& out) const;
    bool any_within_radius(int i, const int* first, const int* last, const std::vector<Particle>& particles) const;

    // Whether a list taken at drift `taken` still stands (the drift part of usable()).
    bool usable_now(double taken) const { return 2.0 * (taken + drift) <= kSafeShare * margin; }

    // Bits of state[]: quiet at the pass's start; moved by a contact of this pass; never
    // moved by the pass's own contacts (inverse mass 0), so it never queries.
    static constexpr unsigned char kQuiet = 1;
    static constexpr unsigned char kMoved = 2;
    static constexpr unsigned char kFixed = 4;

    double radius = 0.0;
    double margin = 0.0;
    double drift = 0.0;
    Vector3 shift = Vector3::Zero();
    std::vector<int> starts;            // i's list is entries[starts[i], ends[i])
    std::vector<int> ends;
    std::vector<int> entries;           // the frame's lists, then refreshed ones appended
    std::vector<CellRange> ranges;      // the range each list was taken over
    std::vector<double> list_drift;     // the drift when each list was taken
    std::vector<Vector3> origins;       // positions at the build
    // What one thread of a build or a pass's preparation works in, kept across frames: its
    // lists before they go into entries, the particles it refreshed, where its lists go, and
    // its gather scratch.
    struct ThreadScratch {
        std::vector<int> entries;
        std::vector<int> refreshed;
        std::size_t base = 0;
        GatherScratch gather;
    };
    std::vector<ThreadScratch> per_thread;
    // The calling thread's scratch, emptied; every thread of the enclosing region calls it.
    ThreadScratch& thread_scratch();
    std::vector<unsigned char> state;   // per particle, kQuiet | kMoved | kFixed
    bool any_moved = false;
    double quiet_drift = 0.0;  // the largest drift at which a quiet particle's list was taken
    ProximityGrid grid;   // the particles at the lists' taking
    bool use_grid = false;
    GatherScratch refresh_scratch;
};

}  // namespace Vornu
