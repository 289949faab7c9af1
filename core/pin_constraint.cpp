/*
 * One XPBD step pulling a particle toward a fixed target, with the multiplier lambda carried from
 * one call to the next.
 */
#include "core/pin_constraint.h"

#include <cmath>

#include "core/solver.h"

namespace Vornu {

PinConstraint::PinConstraint(int particle_id_, const Vector3& target_position_, double compliance_)
    : Constraint(compliance_), particle_id(particle_id_), target_position(target_position_) {}

void PinConstraint::solve(Solver& solver, double dt) {
    Particle& p = solver.get_particles()[particle_id];
    const Vector3 d = p.get_position() - target_position;
    const double length = d.norm();
    // Too close to give a direction to divide by.
    if (length < 1e-6) return;
    const double w = p.get_inverse_mass();
    const double alpha = alpha_of(compliance, dt);
    if (!std::isfinite(alpha)) return;
    const double s = alpha + w;
    if (s < 1e-12) return;

    // C is the distance to the target. With w = 1, alpha = 0 and length 0.2, dlambda = -0.2 and
    // the particle moves 0.2 back onto the target.
    const double dlambda = (-length - lambda * alpha) / s;
    lambda += dlambda;
    p.set_position(p.get_position() + (d / length) * (dlambda * w));
}

}  // namespace Vornu
