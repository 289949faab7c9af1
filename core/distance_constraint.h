#pragma once
// Keeps two particles at a rest distance.
//   C = |pA - pB| - restLength,  n = (pA - pB) / |pA - pB|,  grad_A C = n, grad_B C = -n
//   dlambda = (-C - alpha lambda) / (wA + wB + alpha)
// Skipped when the particles coincide (|d| < 1e-6) or both are immovable.
#include "core/constraint.h"

namespace Vornu {

class DistanceConstraint : public Constraint {
public:
    DistanceConstraint(int idA, int idB, double restLength, double compliance);

    void solve(Solver& solver, double dt) override;
    std::vector<int> particle_ids() const override { return {idA, idB}; }

private:
    int idA;
    int idB;
    double restLength;
    double compliance;  // this kind keeps its own; the base field stays 0
};

}  // namespace Vornu
