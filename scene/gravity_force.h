#pragma once
// A constant force on every movable particle. Particle::add_force scales by inverse mass,
// so a particle's acceleration is inverse_mass * gravity: heavier particles fall slower.
// Particles built under the physical fabric model carry their real mass, and for them the
// force is their weight: they fall with `gravity`.
#include "core/force.h"
#include "core/types.h"

namespace Vornu {

class GravityForce : public Force {
public:
    // std::invalid_argument for a component out of the gravity range (scene/value_ranges.h),
    // here and in set_gravity.
    explicit GravityForce(const Vector3& gravity);

    // The substep length plays no part: the force is the same for any dt.
    void apply(ParticleState& particles, double dt) override;

    const Vector3& get_gravity() const { return gravity; }
    void set_gravity(const Vector3& g);

private:
    Vector3 gravity;
};

}  // namespace Vornu
