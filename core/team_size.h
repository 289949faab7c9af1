#pragma once
// How many threads a frame's parallel loops run on. The user's thread count (OMP_NUM_THREADS,
// omp_set_num_threads) is the most. On a machine whose cores are taken by other work, a team
// of several threads spends its frame waiting at every hand-over for a member the system has
// descheduled, and runs many times slower than one thread; so before a frame the solver
// looks at how many threads of other programs are running and gives the frame only the
// cores they leave, at least one. It grows the team again only once the cores have stayed
// free for a few looks in a row, so a passing job does not make it switch back and forth.
// A thread count the user set (OMP_NUM_THREADS, as `vornukit simulate --threads` and the
// sweeps' workers set it) is taken as it is.
//
// Every result is independent of the team's size (ARCHITECTURE.md, determinism), so the
// choice changes speed only.
#include <chrono>

namespace Vornu {

class TeamSizer {
public:
    // The team for the next frame, at most `most` threads (most >= 1).
    int team_for_frame(int most);

    // Threads of other programs running now, or -1 when the system does not say.
    static int others_running();
    // The cores this process may run on.
    static int usable_cores();
    // Whether the thread count is the user's (OMP_NUM_THREADS set): frames then keep it.
    static bool count_set_by_user();

private:
    // The load is looked at no more often than this: a look reads a few small system files.
    static constexpr std::chrono::milliseconds kLookInterval{10};
    // Looks in a row with enough free cores before the team grows.
    static constexpr int kCalmLooks = 3;

    int team = 0;  // 0 before the first frame
    int calm_looks = 0;
    std::chrono::steady_clock::time_point last_look{};
};

// For its lifetime, the OpenMP thread count of the calling thread is the frame's team (unless
// the user set the count); the count before is given back at the end, also when the frame is
// abandoned.
class FrameTeam {
public:
    explicit FrameTeam(TeamSizer& sizer);
    ~FrameTeam();
    FrameTeam(const FrameTeam&) = delete;
    FrameTeam& operator=(const FrameTeam&) = delete;

private:
    int previous;  // 0: the count was left as it was
};

}  // namespace Vornu
