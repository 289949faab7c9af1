#include "core/constraints/hinge.h"

#include <cmath>

#include "core/constraints/bending.h"
#include "core/particle_state.h"

namespace Vornu {

namespace {

// A wing closer to the hinge line than this share of the edge length has no defined fold.
constexpr double kRelativeHeight = 1e-6;

// The hinge's guards, relative to its size, and its write-back from the positions read.
struct HingeFold {
    static constexpr bool kSignAfterSum = false;
    static constexpr bool kWriteFromRead = true;
    static bool short_edge(double e2, double /*e_length*/) { return !(e2 > 0.0); }
    // |n| = |e| x (the wing's height over the hinge line).
    static bool flat_wing(double n2, double e2) { return !(n2 > kRelativeHeight * kRelativeHeight * e2 * e2); }
    static bool weak_denominator(double s) { return !(s > 0.0) || !std::isfinite(s); }
};

}  // namespace

void HingeConstraint::solve(ParticleState& particles, double h) { solve_fold<HingeFold>(particles.particles(), h); }

}  // namespace Vornu
