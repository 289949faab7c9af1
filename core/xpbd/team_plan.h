#pragma once
// How the team walks the shared colour groups of a pass without a barrier after each group.
//
// A row goes to the thread whose equal part of the particle indices holds its first
// particle, so that in every group a thread keeps to the same stretch of a cloth and the
// threads meet only along its borders. A row of a thread's share is inner when no other
// thread's share of any shared group touches its particles; the rest are its edge rows. A
// thread projects its inner rows of a group at once; before its edge rows it waits until
// every other thread has finished the groups whose shares touch them, which it learns from
// the others' published progress. Every particle then meets its projections in group order,
// as with a barrier between groups, so the result is the one thread's; what changes is that a
// thread only ever waits for the rows it meets.
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "core/constraint_store.h"
#include "core/xpbd/packed_rows.h"

namespace Vornu {

class GroupLayout;

// Per thread, the number of groups of the substep's passes it has finished, published for
// the others (release) and waited on (acquire), so that the rows a thread projected before
// publishing are what the waiting thread reads after.
class TeamProgress {
public:
    void resize(int threads);
    void reset(int thread) { counters[thread].done.store(0, std::memory_order_relaxed); }
    void publish(int thread, int groups_done) { counters[thread].done.store(groups_done, std::memory_order_release); }
    void wait_for(int thread, int groups_done) const;

private:
    struct alignas(64) Counter {
        std::atomic<int> done{0};
    };
    std::unique_ptr<Counter[]> counters;
};

class TeamPlan {
public:
    // The team size the plan was made for; 0 before any plan, or once dropped.
    int team_size() const { return threads; }
    void drop() { threads = 0; }
    // Plans the walk for a team of `threads` and lays the shared groups' rows out for it:
    // each group's rows of a kind thread by thread, and within a thread its inner rows
    // before its edge rows.
    void plan(int threads, ConstraintStore& store, const GroupLayout& layout, int particle_count);
    // Called by every thread of the team at the start of a substep's passes.
    void begin_passes(int thread) { progress.reset(thread); }
    // This thread's part of one pass (`iteration` of the substep) over the shared groups. The
    // progress it publishes counts the groups of every pass so far.
    void walk(int iteration, ConstraintStore& store, const GroupLayout& layout, const PackedPass& pass);

private:
    template <class Row>
    void arrange_rows(ConstraintStore& store, const GroupLayout& layout, const std::vector<int>& owner, int n);
    void walk_rows(ConstraintStore& store, int g, int t, bool edge, const PackedPass& pass) const;
    // Thread t's rows of a kind in shared group g: inner [first, edge), edge [edge, last).
    template <class Row>
    const int* bounds(int g, int t) const {
        return &row_bounds[kind_index<Row>][static_cast<std::size_t>(g) * (2 * threads + 1) + 2 * t];
    }

    int threads = 0;
    int shared = 0;
    // Per kind, per shared group, 2 threads + 1 places: thread t's rows begin at 2 t (inner)
    // and 2 t + 1 (edge); the last is the group's end.
    std::array<std::vector<int>, kRowKinds> row_bounds;
    // At [(g * threads + t) * threads + u]: the groups thread u must have finished before
    // thread t's edge rows of group g.
    std::vector<int> needs;
    TeamProgress progress;
};

}  // namespace Vornu
