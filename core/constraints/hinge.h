#pragma once
// The physical fabric model's bending hinge: the dihedral fold across the shared edge A-B of
// triangles (A, B, C) and (A, B, D), with the angle, rest-angle convention, gradients and
// projection of BendingConstraint (project_fold; fold phi = pi - |theta|, 0 when flat): it is
// a bending constraint with other guards. Its guards are relative to the hinge's own size, so that millimetre cells bend as centimetre
// cells do: a hinge is skipped only when a wing lies within 1e-6 |e| of the hinge line (or
// the edge has no length), when |C| < 1e-6, or when the substep is below 1e-6.
#include "core/constraints/bending.h"

namespace Vornu {

class HingeConstraint : public BendingConstraint {
public:
    using BendingConstraint::BendingConstraint;

    void solve(ParticleState& particles, double dt) override;
};

}  // namespace Vornu
