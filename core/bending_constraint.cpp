#include "core/bending_constraint.h"

#include "core/solver.h"

namespace Vornu {

BendingConstraint::BendingConstraint(int id_a_, int id_b_, int id_c_, int id_d_, double rest_angle_,
                                     double compliance_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), id_c(id_c_), id_d(id_d_), rest_angle(rest_angle_) {}

void BendingConstraint::solve(Solver& solver, double h) {
    BendingRow row{id_a, id_b, id_c, id_d, rest_angle, compliance, lambda, 0.0};
    std::vector<Particle>& particles = solver.get_particles();
    Particle& a = particles[id_a];
    Particle& b = particles[id_b];
    Particle& c = particles[id_c];
    Particle& d = particles[id_d];
    project_bending(row, h, xpbd_alpha(compliance, h), a.position_data(), a.get_inverse_mass(), b.position_data(),
                    b.get_inverse_mass(), c.position_data(), c.get_inverse_mass(), d.position_data(),
                    d.get_inverse_mass());
    lambda = row.lambda;
}

}  // namespace Vornu
