#pragma once
// A particle of the position-based solver. Velocity is implicit in position - old_position;
// forces accumulate into `acceleration`, which the next integration step consumes.
#include "core/types.h"

namespace Vornu {

class Particle {
public:
    explicit Particle(const Vector3& initial_pos);

    const Vector3& get_position() const { return position; }
    void set_position(const Vector3& p) { position = p; }
    // x, y, z in place, for the solver's projections.
    double* position_data() { return position.data(); }
    const Vector3& get_old_position() const { return old_position; }
    void set_old_position(const Vector3& p) { old_position = p; }
    double get_inverse_mass() const { return inverse_mass; }
    void set_inverse_mass(double w) { inverse_mass = w; }

    Vector3 get_velocity(double dt) const;
    // Adds inverse_mass * force. Not synchronised: a parallel force loop writes each
    // particle from one thread only, adding its contributions in a fixed order, so the
    // sum is the same on any number of threads.
    void add_force(const Vector3& force);
    // What the forces added since the last step, over the mass; cleared by a step.
    const Vector3& get_acceleration() const { return acceleration; }
    void clear_acceleration() { acceleration.setZero(); }
    void add_mass(double mass);
    void integrate(double dt);
    // The same step keeping the share `keep` of the previous displacement in place of the
    // particle's own damping.
    void integrate_keeping(double dt, double keep);

private:
    Vector3 position;
    Vector3 old_position;
    Vector3 acceleration;
    double inverse_mass;
    double damping;
};

}  // namespace Vornu
