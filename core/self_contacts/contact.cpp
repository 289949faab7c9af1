/*
 * Solves one contact in a fixed order. It skips the contact when alpha is undefined, when the mass
 * denominator is tiny, or when the pair is not within the thickness. Friction is then worked out
 * from the step's displacements. The push comes last, along the normal taken before the friction
 * moved anything.
 */
#include "core/self_contacts/contact.h"

#include <algorithm>
#include <cmath>

#include "core/particle_state.h"
#include "core/thresholds.h"

namespace Vornu {

ContactConstraint::ContactConstraint(int id_a_, int id_b_, double thickness_, double compliance_,
                                     double static_friction_, double dynamic_friction_, bool real_masses_)
    : Constraint(compliance_), id_a(id_a_), id_b(id_b_), thickness(thickness_),
      static_friction(static_friction_), dynamic_friction(dynamic_friction_), real_masses(real_masses_) {}

void ContactConstraint::solve(ParticleState& particles, double h) {
    Particle& a = particles[id_a];
    Particle& b = particles[id_b];
    const double wA = a.get_inverse_mass();
    const double wB = b.get_inverse_mass();
    const double alpha = xpbd_alpha(compliance, h);
    if (!step_is_defined(alpha)) return;
    const double c = alpha + wB + wA;
    if (c < degenerate::kSmallestPointDenominator) return;

    const Vector3 d = a.get_position() - b.get_position();
    const double m = d.squaredNorm();
    // Pairs at or beyond the thickness are skipped, and so are near-coincident pairs, which have
    // no normal.
    if (m >= thickness * thickness || m < degenerate::kNoContactLength2) return;
    const double dist = std::sqrt(m);
    // With thickness 0.01, dist 0.006, wA = wB = 1 and alpha 0, delta = 0.002; each particle moves
    // 0.002, restoring the 0.01 gap, and push is 0.004 with real masses.
    const double delta = -(dist - thickness) / c;
    const Vector3 n = d / dist;
    const double push = real_masses ? (wA + wB) * delta : delta;

    // Friction from this step's displacements.
    const Vector3 stepA = a.get_position() - a.get_old_position();
    const Vector3 stepB = b.get_position() - b.get_old_position();
    const Vector3 relative = stepA - stepB;
    const Vector3 tangential = relative - n * n.dot(relative);
    const double e = tangential.norm();
    if (e > degenerate::kNoSlip) {
        // The shares sum to 1 and split a correction by inverse mass.
        const double gA = wA / (wA + wB);
        const double gB = wB / (wA + wB);
        // Slip below push times the static coefficient is undone entirely.
        if (e < push * static_friction) {
            a.set_position(a.get_position() - gA * tangential);
            b.set_position(b.get_position() + gB * tangential);
        } else {
            // Dynamic friction lowers the tangential relative speed by at most push times the
            // coefficient over h. It moves the old positions, so only the implicit velocity
            // changes.
            const Vector3 v = stepA / h - stepB / h;
            const Vector3 vt = v - n * n.dot(v);
            const double speed = vt.norm();
            if (speed > degenerate::kNoSlip) {
                const double dv = std::min(speed, push * dynamic_friction / h);
                const Vector3 u = -(vt / speed) * dv;
                a.set_old_position(a.get_old_position() - gA * u * h);
                b.set_old_position(b.get_old_position() + gB * u * h);
            }
        }
    }
    a.set_position(a.get_position() + wA * delta * n);
    b.set_position(b.get_position() - wB * delta * n);
}

}  // namespace Vornu
