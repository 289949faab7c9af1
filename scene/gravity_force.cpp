// Gravity over all particles in a parallel loop; each particle is written by one thread.
//
// The engine's built particles carry a unit base mass, and gravity is the force `gravity`
// on each of them: inverse_mass x gravity. A particle with its real mass m
// (ParticleState::has_real_mass) gets its weight m x gravity instead: it falls with `gravity`,
// whatever its mass.
#include "scene/gravity_force.h"

#include "core/parallel.h"
#include "core/particle_state.h"
#include "scene/value_ranges.h"

namespace Vornu {

GravityForce::GravityForce(const Vector3& gravity) : gravity(gravity) {
    check_point("gravity", gravity, value_ranges::kGravity);
}

void GravityForce::set_gravity(const Vector3& g) {
    check_point("gravity", g, value_ranges::kGravity);
    gravity = g;
}

void GravityForce::apply(ParticleState& state, double /*dt*/) {
    std::vector<Particle>& particles = state.particles();
    const int n = static_cast<int>(particles.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
    for (int i = 0; i < n; ++i) {
        // Only an inverse mass of exactly 0 is pinned in place; NaN counts as movable.
        const double w = particles[i].get_inverse_mass();
        if (w == 0.0) continue;
        particles[i].add_force(state.has_real_mass(i) ? Vector3(gravity / w) : gravity);
    }
}

}  // namespace Vornu
