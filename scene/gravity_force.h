#pragma once
// A constant force on every movable particle. Particle::add_force scales by inverse mass,
// so a particle's acceleration is inverse_mass * gravity: heavier particles fall slower.
#include "core/types.h"
#include "scene/force.h"

namespace Vornu {

class GravityForce : public Force {
public:
    explicit GravityForce(const Vector3& gravity_) : gravity(gravity_) {}

    // The substep length plays no part: the force is the same for any dt.
    void apply(Solver& solver, double dt) override;

    const Vector3& get_gravity() const { return gravity; }
    void set_gravity(const Vector3& g) { gravity = g; }

private:
    Vector3 gravity;
};

}  // namespace Vornu
