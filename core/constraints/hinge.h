#pragma once
// The physical fabric model's bending hinge: the fold of fold.h (phi = pi - |theta|, 0 when
// flat), C = phi - rest_angle, with guards relative to the hinge's own size, so that
// millimetre cells bend as centimetre cells do: a hinge is skipped only when a wing lies
// within 1e-6 |e| of the hinge line (or the edge has no length), when |C| < 1e-6, when the
// weighted gradient sum is not a positive finite number, or when the substep is below 1e-6.
// Its gradients take the sign before their sums, and it writes its corners from the
// positions read at the start (fold.h's two orders).
//
// Here: the row the constraint store keeps, its scalar projection (on the particles), and its
// packed pass (project_rows, four rows at a time in hinge.cpp).
#include <cmath>

#include "core/body.h"
#include "core/constraints/fold.h"
#include "core/particle.h"

namespace Vornu {

// One hinge as the solver stores it.
struct HingeRow : FoldRow {};

// The hinge's guards, relative to its size, and its orders of operations.
struct HingeFold {
    // A wing closer to the hinge line than this share of the edge length has no defined fold.
    static constexpr double kRelativeHeight = 1e-6;

    static constexpr bool kSignAfterSum = false;
    static constexpr bool kWriteFromRead = true;
    static bool short_edge(double e2, double /*e_length*/) { return !(e2 > 0.0); }
    // |n| = |e| x (the wing's height over the hinge line).
    static bool flat_wing(double n2, double e2) { return !(n2 > kRelativeHeight * kRelativeHeight * e2 * e2); }
    static bool weak_denominator(double s) { return !(s > 0.0) || !std::isfinite(s); }
};

// The row's projection on the particles themselves, with its alpha for the substep.
inline void project(HingeRow& row, double h, Particle* particles) {
    project_fold_row<HingeFold>(
        row, h, [particles](int i) { return particles[i].position_data(); },
        [particles](int i) { return particles[i].get_inverse_mass(); });
}

// Rows on the packed bodies, in their order (see core/constraints/four_wide.h).
void project_rows(HingeRow* rows, int count, double h, Body* bodies, RowPass pass);

}  // namespace Vornu
