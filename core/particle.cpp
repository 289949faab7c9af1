#include "core/particle.h"

#include "core/thresholds.h"

namespace Vornu {

Particle::Particle(const Vector3& initial_pos)
    : position(initial_pos), old_position(initial_pos), acceleration(Vector3::Zero()),
      inverse_mass(1.0), damping(0.99) {}

Vector3 Particle::get_velocity(double dt) const {
    if (dt < degenerate::kShortestVelocityStep) return Vector3::Zero();
    return (position - old_position) / dt;
}

void Particle::add_force(const Vector3& force) {
    for (int k = 0; k < 3; ++k) acceleration[k] += inverse_mass * force[k];
}

void Particle::add_mass(double mass) {
    if (inverse_mass != 0.0) inverse_mass = 1.0 / (1.0 / inverse_mass + mass);
}

// Damped position Verlet: x' = (x - x_old) * damping + x + a dt^2.
// A particle with inverse mass <= 0 is immovable and loses its implicit velocity.
void Particle::integrate(double dt) { integrate_keeping(dt, damping); }

void Particle::integrate_keeping(double dt, double keep) {
    if (inverse_mass <= 0.0) {
        acceleration.setZero();
        old_position = position;
        return;
    }
    const double dt2 = dt * dt;
    const Vector3 next = (position - old_position) * keep + position + acceleration * dt2;
    old_position = position;
    position = next;
    acceleration.setZero();
}

}  // namespace Vornu
