#pragma once
// The substep's integration of one particle: damped position Verlet (Particle::integrate),
// keeping exp(-rate h) of the previous displacement for a particle with a damping rate, so
// that its velocity decays as exp(-rate t) whatever the substep length.
#include <cmath>

#include "core/particle_state.h"

namespace Vornu {

inline void integrate_particle(ParticleState& particles, int i, double h) {
    const double rate = particles.damping_rate(i);
    if (std::isnan(rate)) {
        particles[i].integrate(h);
    } else {
        particles[i].integrate_keeping(h, std::exp(-rate * h));
    }
}

}  // namespace Vornu
