#pragma once
// How the team walks the shared colour groups of a pass without a barrier after each group.
//
// Each thread takes its contiguous share of every group (share_of). A row of a thread's
// share is inner when no other thread's share of any shared group touches its particles;
// the rest are its edge rows. A thread projects its inner rows of a group at once; before
// its edge rows it waits until every other thread has finished the groups whose shares
// touch them, which it learns from the others' published progress. Every particle then
// meets its projections in group order, as with a barrier between groups, so the result is
// the one thread's; what changes is that a thread only ever waits for the rows it meets.
#include <atomic>
#include <memory>

namespace Vornu {

struct Share {
    int first;
    int last;
};

// [begin, end) cut into `threads` contiguous parts in thread order, the first
// (end - begin) % threads parts one row longer.
inline Share share_of(int begin, int end, int thread, int threads) {
    const int count = end - begin;
    const int chunk = count / threads;
    const int extra = count % threads;
    const int first = begin + thread * chunk + (thread < extra ? thread : extra);
    return {first, first + chunk + (thread < extra ? 1 : 0)};
}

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

}  // namespace Vornu
