#include "core/distance_constraint.h"

#include "core/solver.h"

namespace Vornu {

DistanceConstraint::DistanceConstraint(int idA_, int idB_, double restLength_, double compliance_)
    : idA(idA_), idB(idB_), restLength(restLength_), compliance(compliance_) {}

void DistanceConstraint::solve(Solver& solver, double dt) {
    DistanceRow row{idA, idB, restLength, compliance, lambda, 0.0};
    Particle& a = solver.get_particles()[idA];
    Particle& b = solver.get_particles()[idB];
    project_distance(row, Constraint::alpha_of(compliance, dt), a.position_data(), a.get_inverse_mass(),
                     b.position_data(), b.get_inverse_mass());
    lambda = row.lambda;
}

}  // namespace Vornu
