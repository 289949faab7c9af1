#pragma once
// Transient self-contact between two particles closer than the thickness: pushes them
// apart along their line until their centres are `thickness` apart, with position-based
// static and dynamic friction on the relative tangential motion of the step. The solver
// makes one per close pair and solves it once. The push is the XPBD step from a multiplier
// of 0, delta = -C / (alpha + wB + wA) with C = |pA - pB| - thickness, computed afresh on
// every solve: the multiplier inherited from Constraint stays 0 and is never read.
//
// real_masses: both particles carry their real mass (ParticleState::has_real_mass). The friction
// limits then use the separation the push makes, (wA + wB) delta, a length whatever the
// masses, in place of delta.
#include "core/constraints/constraint.h"

namespace Vornu {

class ContactConstraint : public Constraint {
public:
    ContactConstraint(int id_a, int id_b, double thickness, double compliance, double static_friction,
                      double dynamic_friction, bool real_masses = false);

    void solve(ParticleState& particles, double dt) override;
    std::vector<int> particle_ids() const override { return {id_a, id_b}; }

private:
    int id_a;
    int id_b;
    double thickness;
    double static_friction;
    double dynamic_friction;
    bool real_masses;
};

}  // namespace Vornu
