#include "core/hinge_constraint.h"

#include <cmath>

#include "core/bending_constraint.h"
#include "core/solver.h"

namespace Vornu {

namespace {

// A wing closer to the hinge line than this share of the edge length has no defined fold.
constexpr double kRelativeHeight = 1e-6;

// The hinge's guards, relative to its size, and its write-back from the positions read.
struct HingeFold {
    static constexpr bool kSignAfterSum = false;
    static constexpr bool kWriteFromRead = true;
    static bool short_edge(double e2, double /*e_length*/) { return !(e2 > 0.0); }
    // |n| = |e| x (the wing's height over the hinge line).
    static bool flat_wing(double n2, double e2) { return !(n2 > kRelativeHeight * kRelativeHeight * e2 * e2); }
    static bool weak_denominator(double s) { return !(s > 0.0) || !std::isfinite(s); }
};

}  // namespace

HingeConstraint::HingeConstraint(int id_a_, int id_b_, int id_c_, int id_d_, double rest_angle_, double compliance_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), id_c(id_c_), id_d(id_d_), rest_angle(rest_angle_) {}

void HingeConstraint::solve(Solver& solver, double h) {
    std::vector<Particle>& particles = solver.get_particles();
    Particle& a = particles[id_a];
    Particle& b = particles[id_b];
    Particle& c = particles[id_c];
    Particle& d = particles[id_d];
    project_fold<HingeFold>(lambda, rest_angle, h, xpbd_alpha(compliance, h), a.position_data(), a.get_inverse_mass(),
                            b.position_data(), b.get_inverse_mass(), c.position_data(), c.get_inverse_mass(),
                            d.position_data(), d.get_inverse_mass());
}

}  // namespace Vornu
