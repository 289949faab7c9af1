#pragma once
// Dihedral bending across the shared edge A-B of triangles (A, B, C) and (A, B, D): the
// fold of fold.h, C = phi - rest_angle, with guards in absolute sizes:
//   h < 1e-6, |e| < 1e-6, |nC|^2 or |nD|^2 < 1e-8, |C| < 1e-6, S < 1e-8.
// The compliance model's grid and mesh builders bend through it.
//
// Here: the row the constraint store keeps, its scalar projection (on positions, on the
// particles), its packed pass (project_rows, four rows at a time in bending.cpp) and the
// constraint as an object.
#include <vector>

#include "core/body.h"
#include "core/constraints/constraint.h"
#include "core/constraints/fold.h"
#include "core/particle.h"
#include "core/thresholds.h"

namespace Vornu {

class ParticleState;

// One bending constraint as the solver stores it.
struct BendingRow : FoldRow {};

// The guards of the bending constraint, in absolute sizes, and its orders of operations.
struct BendingFold {
    static constexpr bool kSignAfterSum = true;
    static constexpr bool kWriteFromRead = false;
    static bool short_edge(double /*e2*/, double e_length) { return e_length < degenerate::kShortestEdge; }
    static bool flat_wing(double n2, double /*e2*/) { return n2 < degenerate::kSmallestWingNormal2; }
    static bool weak_denominator(double s) { return s < degenerate::kSmallestFoldDenominator; }
};

// The row's projection on the particles themselves, with its alpha for the substep.
inline void project(BendingRow& row, double h, Particle* particles) {
    project_fold_row<BendingFold>(
        row, h, [particles](int i) { return particles[i].position_data(); },
        [particles](int i) { return particles[i].get_inverse_mass(); });
}

// Rows on the packed bodies, in their order (see core/constraints/four_wide.h).
void project_rows(BendingRow* rows, int count, double h, Body* bodies, RowPass pass);

class BendingConstraint : public Constraint {
public:
    BendingConstraint(int id_a, int id_b, int id_c, int id_d, double rest_angle, double compliance);

    void solve(ParticleState& particles, double dt) override;
    std::vector<int> particle_ids() const override { return {id_a, id_b, id_c, id_d}; }

protected:
    // The fold projection with a kind's guards, on the particles.
    template <class Fold>
    void solve_fold(std::vector<Particle>& particles, double dt);

    int id_a;
    int id_b;
    int id_c;
    int id_d;
    double rest_angle;
};

template <class Fold>
void BendingConstraint::solve_fold(std::vector<Particle>& particles, double dt) {
    Particle& a = particles[id_a];
    Particle& b = particles[id_b];
    Particle& c = particles[id_c];
    Particle& d = particles[id_d];
    project_fold<Fold>(lambda, rest_angle, dt, xpbd_alpha(compliance, dt), a.position_data(), a.get_inverse_mass(),
                       b.position_data(), b.get_inverse_mass(), c.position_data(), c.get_inverse_mass(),
                       d.position_data(), d.get_inverse_mass());
}

}  // namespace Vornu
