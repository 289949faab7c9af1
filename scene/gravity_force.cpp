// Gravity over all particles in a parallel loop; each particle is written by one thread.
#include "scene/gravity_force.h"

#include "core/parallel.h"
#include "core/solver.h"

namespace Vornu {

void GravityForce::apply(Solver& solver, double /*dt*/) {
    std::vector<Particle>& particles = solver.get_particles();
    const int n = static_cast<int>(particles.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
    for (int i = 0; i < n; ++i) {
        // Only an inverse mass of exactly 0 is pinned in place; NaN counts as movable.
        if (particles[i].get_inverse_mass() != 0.0) particles[i].add_force(gravity);
    }
}

}  // namespace Vornu
