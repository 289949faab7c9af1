#pragma once
// Pulls two particles (usually of two cloth pieces) onto each other: the distance
// projection with a rest length of 0.
#include "core/constraint.h"

namespace Vornu {

class StitchConstraint : public Constraint {
public:
    StitchConstraint(int idA, int idB, double compliance);

    void solve(Solver& solver, double dt) override;
    std::vector<int> particle_ids() const override { return {idA, idB}; }

private:
    int idA;
    int idB;
};

}  // namespace Vornu
