#include "core/team_plan.h"

#include <thread>

namespace Vornu {

namespace {
// A wait is usually over within a few hundred cycles; one that lasts longer is most likely
// for a thread the system has descheduled, which needs the processor more than the spin.
constexpr int kSpinsBeforeYield = 4096;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

void TeamProgress::resize(int threads) { counters = std::make_unique<Counter[]>(threads); }

void TeamProgress::wait_for(int thread, int groups_done) const {
    const std::atomic<int>& done = counters[thread].done;
    for (int spins = 0; done.load(std::memory_order_acquire) < groups_done; ++spins) {
        if (spins < kSpinsBeforeYield) {
            relax();
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace Vornu
