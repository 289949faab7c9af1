#pragma once
// Holds one particle at a fixed point: C = |p - target|, gradient the unit direction (the
// projection of core/constraints/point_projection.h with a rest length of 0). Pins live outside the main
// list and keep their multiplier across substeps.
#include "core/constraints/constraint.h"
#include "core/types.h"

namespace Vornu {

class PinConstraint : public Constraint {
public:
    PinConstraint(int particle_id, const Vector3& target_position, double compliance);

    void solve(ParticleState& particles, double dt) override;
    std::vector<int> particle_ids() const override { return {particle_id}; }
    int get_particle_id() const { return particle_id; }
    const Vector3& get_target() const { return target_position; }

private:
    int particle_id;
    Vector3 target_position;
};

}  // namespace Vornu
