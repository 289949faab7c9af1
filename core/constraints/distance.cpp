#include "core/constraints/distance.h"

#include "core/particle_state.h"

namespace Vornu {

DistanceConstraint::DistanceConstraint(int id_a_, int id_b_, double rest_length_, double compliance_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), rest_length(rest_length_) {}

void DistanceConstraint::solve(ParticleState& particles, double dt) {
    DistanceRow row{id_a, id_b, rest_length, compliance, lambda, 0.0};
    Particle& a = particles[id_a];
    Particle& b = particles[id_b];
    project_distance(row, xpbd_alpha(compliance, dt), a.position_data(), a.get_inverse_mass(), b.position_data(),
                     b.get_inverse_mass());
    lambda = row.lambda;
}

}  // namespace Vornu
