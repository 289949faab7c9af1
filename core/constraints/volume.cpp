/*
 * Holds a triangle set's enclosed volume at its construction value, one XPBD step per solve. The
 * constructor fixes rest_volume, the distinct vertices and each corner's slot; solve recomputes
 * the signed sum, accumulates per-vertex gradients through those slots into reused scratch, then
 * moves the vertices.
 */
#include "core/constraints/volume.h"

#include <algorithm>
#include <cmath>

#include "core/particle_state.h"
#include "core/thresholds.h"

namespace Vornu {

VolumeConstraint::VolumeConstraint(const std::vector<Triangle>& triangles_,
                                   const std::vector<Particle>& particles, double compliance_)
    : Constraint(compliance_), triangles(triangles_), rest_volume(0.0) {
    // Taken from the constructor's particles argument; a sum of exactly 0 makes every later solve
    // return at once.
    rest_volume = std::abs(signed_sum(particles) / 6.0);
    for (const Triangle& t : triangles) vertices.insert(vertices.end(), {t.a, t.b, t.c});
    std::sort(vertices.begin(), vertices.end());
    // Sorted and deduplicated, so a corner shared by several triangles gets one slot and is moved
    // once.
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    corner_slots.reserve(triangles.size() * 3);
    for (const Triangle& t : triangles) {
        for (int corner : {t.a, t.b, t.c}) {
            const auto it = std::lower_bound(vertices.begin(), vertices.end(), corner);
            // lower_bound lands on the corner's exact place, since every corner was put into
            // vertices.
            corner_slots.push_back(static_cast<int>(it - vertices.begin()));
        }
    }
    gradient.resize(vertices.size());
}

double VolumeConstraint::signed_sum(const std::vector<Particle>& particles) const {
    double sum = 0.0;
    for (const Triangle& t : triangles) {
        sum += particles[t.a].get_position().dot(
            particles[t.b].get_position().cross(particles[t.c].get_position()));
    }
    return sum;
}

void VolumeConstraint::solve(ParticleState& state, double dt) {
    if (rest_volume == 0.0) return;
    auto& particles = state.particles();
    const double sigma = signed_sum(particles);
    const double volume = std::abs(sigma / 6.0);
    const double constraint = volume / rest_volume - 1.0;
    if (std::abs(constraint) < degenerate::kSatisfied) return;

    std::fill(gradient.begin(), gradient.end(), Vector3::Zero());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const Vector3& p0 = particles[triangles[t].a].get_position();
        const Vector3& p1 = particles[triangles[t].b].get_position();
        const Vector3& p2 = particles[triangles[t].c].get_position();
        // Each corner's term is the cross of the other two in cyclic order, so a vertex in three
        // triangles sums three terms.
        gradient[corner_slots[3 * t]] += p1.cross(p2) / 6.0;
        gradient[corner_slots[3 * t + 1]] += p2.cross(p0) / 6.0;
        gradient[corner_slots[3 * t + 2]] += p0.cross(p1) / 6.0;
    }

    // Flips the gradient when the triangles wind so that Sigma is negative, since V takes the
    // absolute value.
    const double scale = (sigma >= 0.0 ? 1.0 : -1.0) / rest_volume;
    const double alpha = xpbd_alpha(compliance, dt);
    if (!step_is_defined(alpha)) return;
    double s = alpha;
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        s += particles[vertices[k]].get_inverse_mass() * (gradient[k] * scale).squaredNorm();
    }
    // Zero only when alpha is 0 and no vertex both moves and has a gradient.
    if (s == 0.0) return;
    // A step that is not finite leaves the multiplier and the particles as they were.
    double stepped = lambda;
    const double dlambda = xpbd_multiplier_step(stepped, constraint, alpha, s);
    if (!std::isfinite(dlambda)) return;
    lambda = stepped;

    for (std::size_t k = 0; k < vertices.size(); ++k) {
        if (gradient[k].cwiseAbs().maxCoeff() <= degenerate::kNoVolumeGradient) continue;
        Particle& p = particles[vertices[k]];
        p.set_position(p.get_position() + (gradient[k] * scale) * (dlambda * p.get_inverse_mass()));
    }
}

}  // namespace Vornu
