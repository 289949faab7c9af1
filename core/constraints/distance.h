#pragma once
// Keeps two particles at a rest distance.
//   C = |pA - pB| - rest_length,  n = (pA - pB) / |pA - pB|,  grad_A C = n, grad_B C = -n
//   dlambda = (-C - alpha lambda) / (wA + wB + alpha)
// Skipped when the particles coincide (|d| < 1e-6) or both are immovable. A stitch is this
// constraint with a rest length of 0.
//
// Here: the row the constraint store keeps, its scalar projection (on positions, on the
// particles), its packed pass (project_rows, four rows at a time in distance.cpp) and the
// constraint as an object.
#include <array>
#include <cmath>
#include <vector>

#include "core/body.h"
#include "core/constraints/constraint.h"
#include "core/particle.h"
#include "core/thresholds.h"

namespace Vornu {

// One distance constraint as the solver stores it: indices, rest data and multiplier side
// by side, so a pass walks one array.
struct DistanceRow {
    int a;
    int b;
    double rest_length;
    double compliance;
    double lambda;
    double alpha;  // compliance / h^2 for the substep the solver is in
};

// The projection above on two positions (three doubles each, written in place) with their
// inverse masses, given alpha = compliance / dt^2. Written out per component in the order
// of the vector form, so the result is the same to the bit; serves the solver's passes and
// the class.
inline void project_distance(DistanceRow& row, double alpha, double* pa, double wa, double* pb, double wb) {
    const double dx = pa[0] - pb[0];
    const double dy = pa[1] - pb[1];
    const double dz = pa[2] - pb[2];
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length < degenerate::kCoincident) return;
    if (wa + wb == 0.0) return;  // both immovable
    if (!step_is_defined(alpha)) return;
    const double dlambda = xpbd_multiplier_step(row.lambda, length - row.rest_length, alpha, wa + wb + alpha);
    const double nx = dx / length;
    const double ny = dy / length;
    const double nz = dz / length;
    const double sa = wa * dlambda;
    const double sb = wb * dlambda;
    pa[0] += sa * nx;
    pa[1] += sa * ny;
    pa[2] += sa * nz;
    pb[0] -= sb * nx;
    pb[1] -= sb * ny;
    pb[2] -= sb * nz;
}

// The particles a row moves.
inline std::array<int, 2> moved_by(const DistanceRow& row) { return {row.a, row.b}; }

// The row's projection on the particles themselves, with its alpha for the substep.
inline void project(DistanceRow& row, double /*h*/, Particle* particles) {
    Particle& a = particles[row.a];
    Particle& b = particles[row.b];
    project_distance(row, row.alpha, a.position_data(), a.get_inverse_mass(), b.position_data(), b.get_inverse_mass());
}

// Rows on the packed bodies, in their order (see core/constraints/four_wide.h).
void project_rows(DistanceRow* rows, int count, double h, Body* bodies, RowPass pass);

// Its compliance is the base class's, as every kind's.
class DistanceConstraint : public Constraint {
public:
    DistanceConstraint(int id_a, int id_b, double rest_length, double compliance);

    void solve(ParticleState& particles, double dt) override;
    std::vector<int> particle_ids() const override { return {id_a, id_b}; }

private:
    int id_a;
    int id_b;
    double rest_length;
};

}  // namespace Vornu
