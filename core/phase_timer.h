#pragma once
// Per-phase wall-clock totals of the solver step, for the benchmarks. Compiled in only with
// VORNU_PROFILE (cmake -DVORNU_PROFILE=ON); in the normal build VORNU_PHASE expands to
// nothing and the step carries no timer at all.
#ifdef VORNU_PROFILE
#include <array>
#include <chrono>

namespace Vornu {

enum class Phase {
    forces,
    integration,
    constraints,
    pins,
    colliders,
    self_contacts,
    hash,
    coloring,
    assembly,
    linear_solve,
    line_search,
    contact_search,
    contact_terms,
    count
};

class PhaseTimer {
public:
    static constexpr const char* names[] = {"forces",        "integration", "constraints", "pins",
                                            "colliders",     "self_contacts", "hash",      "coloring",
                                            "assembly",      "linear_solve", "line_search", "contact_search", "contact_terms"};

    explicit PhaseTimer(Phase timed) : phase(timed), start(std::chrono::steady_clock::now()) {}
    ~PhaseTimer() {
        totals()[static_cast<int>(phase)] +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    // Milliseconds spent in each phase since the last reset.
    static std::array<double, static_cast<int>(Phase::count)>& totals() {
        static std::array<double, static_cast<int>(Phase::count)> sums{};
        return sums;
    }

private:
    Phase phase;
    std::chrono::steady_clock::time_point start;
};

}  // namespace Vornu

#define VORNU_PHASE_JOIN2(a, b) a##b
#define VORNU_PHASE_JOIN(a, b) VORNU_PHASE_JOIN2(a, b)
#define VORNU_PHASE(name) ::Vornu::PhaseTimer VORNU_PHASE_JOIN(vornu_phase_, __LINE__)(::Vornu::Phase::name)
#else
#define VORNU_PHASE(name)
#endif
