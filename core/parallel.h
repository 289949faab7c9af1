#pragma once
// When a loop is worth handing to the OpenMP team. Waking the team and joining it again
// costs more than a short loop takes on the calling thread, and on a loaded machine far
// more. Every loop gated by these sizes has independent members, each writing what no other
// member writes, so where the work runs never changes the result.

namespace Vornu {

// Particles, faces or constraints in one work-sharing loop.
constexpr int kMinParallelLoop = 4096;
// Members of a colour group before it is shared out over the team: each shared group ends at
// a barrier, which a smaller group does not repay. The passes keep the team together for a
// whole substep, so a barrier costs a microsecond or two and a group of a few hundred rows
// (a 64 x 64 grid colours into groups of about 500) already gains from sharing.
constexpr int kMinParallelGroup = 128;
// Rows in all the shared groups of a pass before the team is woken for them at all: with
// fewer, each thread's share of a group is a few dozen rows and the hand-overs between the
// threads cost more than the half of the pass they save (the shared groups of a 32 x 32 grid
// hold about 4,000 rows, those of a 64 x 64 grid about 20,000).
constexpr int kMinSharedRows = 8192;

struct Share {
    int first;
    int last;
};

// [begin, end) cut into `threads` contiguous parts in thread order, the first
// (end - begin) % threads parts one longer: the shares a static schedule would give, for a
// region that shares a range out without a work-sharing construct.
inline Share share_of(int begin, int end, int thread, int threads) {
    const int count = end - begin;
    const int chunk = count / threads;
    const int extra = count % threads;
    const int first = begin + thread * chunk + (thread < extra ? thread : extra);
    return {first, first + chunk + (thread < extra ? 1 : 0)};
}

}  // namespace Vornu
