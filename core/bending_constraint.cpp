#include "core/bending_constraint.h"

#include "core/solver.h"

namespace Vornu {

BendingConstraint::BendingConstraint(int idA_, int idB_, int idC_, int idD_, double restAngle_,
                                     double compliance_)
    : Constraint(compliance_), idA(idA_), idB(idB_), idC(idC_), idD(idD_), restAngle(restAngle_) {}

void BendingConstraint::solve(Solver& solver, double h) {
    BendingRow row{idA, idB, idC, idD, restAngle, compliance, lambda, 0.0};
    std::vector<Particle>& particles = solver.get_particles();
    Particle& a = particles[idA];
    Particle& b = particles[idB];
    Particle& c = particles[idC];
    Particle& d = particles[idD];
    project_bending(row, h, Constraint::alpha_of(compliance, h), a.position_data(), a.get_inverse_mass(),
                    b.position_data(), b.get_inverse_mass(), c.position_data(), c.get_inverse_mass(),
                    d.position_data(), d.get_inverse_mass());
    lambda = row.lambda;
}

}  // namespace Vornu
