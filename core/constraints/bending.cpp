#include "core/constraints/bending.h"

#include "core/particle_state.h"

namespace Vornu {

BendingConstraint::BendingConstraint(int id_a_, int id_b_, int id_c_, int id_d_, double rest_angle_,
                                     double compliance_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), id_c(id_c_), id_d(id_d_), rest_angle(rest_angle_) {}

void BendingConstraint::solve(ParticleState& particles, double h) { solve_fold<BendingFold>(particles.particles(), h); }

}  // namespace Vornu
