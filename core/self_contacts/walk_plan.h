#pragma once
// How a team shares the self-contact pass's walk and still gives the serial walk's result.
//
// A particle's turn reads and writes only its footprint: itself and the members of its
// candidate list (while the lists stand). Two turns whose footprints share no particle
// commute, so only the order of turns that meet matters. The particles are cut into one band
// per thread, by where they were when the lists were taken, along the axis that lets the
// bands overlap most; each thread takes its band's turns in index order, and before a turn
// waits until every other band has finished its last earlier turn (lower index) that meets
// this one. Every pair of meeting turns then runs in index order, as in the serial walk, and
// since a turn waits only for lower indices, no two threads can wait for each other.
//
// The plan holds while the lists do: a new list changes the footprints, and so the plan.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"

namespace Vornu {

class ContactCandidates;

class WalkPlan {
public:
    // Plans the bands and waits of a team of `threads` over the lists as they are. Whether
    // sharing pays is part of the plan (worth_sharing).
    void make(int threads, const ContactCandidates& lists);
    bool made_for(int threads, std::uint64_t lists_version) const {
        return threads == team && lists_version == version;
    }
    void drop() { team = 0; }
    // Whether the team's walk, by the plan's own estimate, takes well under the serial one.
    bool worth_sharing() const { return sharing_pays; }
    // Band b's particles in ascending index.
    const std::vector<int>& turns(int b) const { return band_turns[b]; }
    // For particle i, per band u, the last earlier turn of u that meets i's (-1: none).
    const int* waits(int i) const { return &wait_on[static_cast<std::size_t>(i) * team]; }

    // Serial walk's share of the estimated cost above which the team walks serially instead.
    static constexpr double kWorthShare = 0.8;

private:
    // The bands when cut along axis a, and the estimated cost of the team's walk with them.
    double plan_axis(int a, const ContactCandidates& lists, std::vector<int>& band_of, std::vector<int>& waits) const;

    int team = 0;
    std::uint64_t version = 0;
    bool sharing_pays = false;
    std::vector<std::vector<int>> band_turns;
    std::vector<int> wait_on;
};

// Per thread, how far its band's walk has come: every turn of the band below the published
// index is finished. Published with release and read with acquire, so that what a turn wrote
// is what a waiting turn reads.
class WalkProgress {
public:
    void reset(int threads);
    void publish(int thread, int below) { counters[thread].below.store(below, std::memory_order_release); }
    // Waits until thread u has finished its turns up to `turn`, or until `abandoned` is set;
    // returns what it last read of u's progress. The wait spins a little, then yields its core,
    // then naps, so that a waiting thread never keeps a descheduled one from its core.
    int wait_for(int u, int turn, const std::atomic<bool>& abandoned) const;

private:
    struct alignas(64) Counter {
        std::atomic<int> below{0};
    };
    std::unique_ptr<Counter[]> counters;
    int size = 0;
};

}  // namespace Vornu
