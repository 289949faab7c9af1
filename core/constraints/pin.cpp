/*
 * Pulls the one pinned particle onto its target through the shared point projection.
 */
#include "core/constraints/pin.h"

#include "core/constraints/point_projection.h"
#include "core/particle_state.h"

namespace Vornu {

PinConstraint::PinConstraint(int particle_id_, const Vector3& target_position_, double compliance_)
    : Constraint(compliance_), particle_id(particle_id_), target_position(target_position_) {}

void PinConstraint::solve(ParticleState& particles, double dt) {
    // lambda is passed by reference, so each call's step accumulates into it.
    project_to_point(particles[particle_id], target_position, 0.0, xpbd_alpha(compliance, dt), lambda);
}

}  // namespace Vornu
