#pragma once
// How a team member waits for another. A wait is usually over within a few hundred cycles;
// one that lasts longer is most likely for a thread the system has descheduled, which needs
// the processor more than the spin. So the waiter spins a little, then yields its core a
// while, and then naps, so that a thread kept waiting never holds a core that the awaited
// thread or another program could run on (the wait then ends within a nap of the other
// thread's progress). Used as
//   for (Backoff backoff; !ready(); backoff.pause()) {}
#include <chrono>
#include <thread>

namespace Vornu {

class Backoff {
public:
    void pause() {
        if (spins < kSpinsBeforeYield) {
            relax();
        } else if (spins < kSpinsBeforeYield + kYieldsBeforeNap) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(kNap);
        }
        ++spins;
    }

private:
    static constexpr int kSpinsBeforeYield = 4096;
    static constexpr int kYieldsBeforeNap = 64;
    static constexpr std::chrono::microseconds kNap{50};

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    int spins = 0;
};

}  // namespace Vornu
