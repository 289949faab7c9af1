/*
 * Keeps the particles and three arrays beside them (initial positions, damping rates, neighbour
 * lists) one entry per particle, in step: add appends to each and clear empties each. add_mass and
 * set_damping_rate check the index before touching anything.
 */
#include "core/particle_state.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace Vornu {

int ParticleState::add(const Particle& particle) {
    particles_.push_back(particle);
    initial_positions.push_back(particle.get_position());
    // NaN stands for no rate, so has_real_mass reports false until set_damping_rate is called.
    damping_rates.push_back(std::numeric_limits<double>::quiet_NaN());
    neighbor_lists.emplace_back();
    return static_cast<int>(particles_.size()) - 1;
}

void ParticleState::clear() {
    particles_.clear();
    initial_positions.clear();
    damping_rates.clear();
    neighbor_lists.clear();
    // Bumped so that data cached from the old neighbours is taken again.
    ++connection_count;
}

void ParticleState::check_index(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= particles_.size()) {
        throw std::out_of_range("particle index " + std::to_string(index) + " is out of range (the solver has " +
                                std::to_string(particles_.size()) + " particles)");
    }
}

void ParticleState::add_mass(int index, double mass) {
    check_index(index);
    particles_[index].add_mass(mass);
}

void ParticleState::set_damping_rate(int index, double rate) {
    check_index(index);
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(rate >= 0.0) || !std::isfinite(rate)) {
        throw std::invalid_argument("damping rate " + std::to_string(rate) +
                                    " is not a finite, non-negative number of 1/s");
    }
    damping_rates[index] = rate;
}

void ParticleState::reset_positions() {
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        particles_[i].set_position(initial_positions[i]);
        particles_[i].set_old_position(initial_positions[i]);
    }
}

void ParticleState::connect(int a, int b) {
    auto link = [this](int from, int to) {
        std::vector<int>& list = neighbor_lists[from];
        // A pair already joined returns before counting, so repeating connect(a, b) changes
        // nothing; a new pair raises the count by 2, one per direction.
        if (std::find(list.begin(), list.end(), to) != list.end()) return;
        list.push_back(to);
        // Sorted after every insert, so the self-contacts' binary search stays valid.
        std::sort(list.begin(), list.end());
        ++connection_count;
    };
    link(a, b);
    link(b, a);
}

}  // namespace Vornu
