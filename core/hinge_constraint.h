#pragma once
// The physical fabric model's bending hinge: the dihedral fold across the shared edge A-B of
// triangles (A, B, C) and (A, B, D), with the angle, rest-angle convention, gradients and
// projection of BendingConstraint (project_fold; fold phi = pi - |theta|, 0 when flat). Its
// guards are relative to the hinge's own size, so that millimetre cells bend as centimetre
// cells do: a hinge is skipped only when a wing lies within 1e-6 |e| of the hinge line (or
// the edge has no length), when |C| < 1e-6, or when the substep is below 1e-6.
#include "core/constraint.h"

namespace Vornu {

class HingeConstraint : public Constraint {
public:
    HingeConstraint(int id_a, int id_b, int id_c, int id_d, double rest_angle, double compliance);

    void solve(Solver& solver, double dt) override;
    std::vector<int> particle_ids() const override { return {id_a, id_b, id_c, id_d}; }

private:
    int id_a;
    int id_b;
    int id_c;
    int id_d;
    double rest_angle;
};

}  // namespace Vornu
