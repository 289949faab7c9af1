#pragma once
// The particles a solver steps, and what each carries beside its Particle: its velocity
// damping as a rate (physical-model particles only), its position when it was added (where
// a soft reset returns it) and its neighbours, the particles a constraint joins it to, which
// it never meets in a self-contact. A particle's index is its identity. Constraints, forces
// and colliders read and write the particles through this state, whichever method steps it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/particle.h"
#include "core/types.h"

namespace Vornu {

class ParticleState {
public:
    // Appends the particle with no rate and no neighbours; returns its index.
    int add(const Particle& particle);
    void clear();

    std::size_t size() const { return particles_.size(); }
    bool empty() const { return particles_.empty(); }
    std::vector<Particle>& particles() { return particles_; }
    const std::vector<Particle>& particles() const { return particles_; }
    Particle& operator[](int i) { return particles_[i]; }
    const Particle& operator[](int i) const { return particles_[i]; }

    // std::out_of_range naming the index and the particle count.
    void check_index(int index) const;
    // Whether every id names a particle: what VORNU_ASSERT states once a constraint is added.
    template <class Ids>
    bool all_in_range(const Ids& ids) const {
        for (int id : ids) {
            if (id < 0 || static_cast<std::size_t>(id) >= particles_.size()) return false;
        }
        return true;
    }

    void add_mass(int index, double mass);
    // Velocity damping as a rate in 1/s (see Solver::set_damping_rate).
    // std::invalid_argument for a rate that is negative or not finite.
    void set_damping_rate(int index, double rate);
    // The particle's rate; NaN for a particle that keeps its own share per step.
    double damping_rate(int i) const { return damping_rates[i]; }
    // Whether particle i carries its real mass in kg: the particles with a damping rate.
    bool has_real_mass(int i) const { return !std::isnan(damping_rates[i]); }

    // Every particle back at the position it was added with, at rest.
    void reset_positions();
    // Where particle i was added: the cloth's rest shape.
    const Vector3& initial_position(int i) const { return initial_positions[i]; }

    // Joins a and b as neighbours, once; each list stays sorted, so that the self-contacts'
    // exclusion test is a binary search.
    void connect(int a, int b);
    const std::vector<std::vector<int>>& neighbors() const { return neighbor_lists; }
    // Counts the changes to the neighbours (and the clears), so that whatever was taken
    // from them knows when to take it again.
    std::uint64_t connections() const { return connection_count; }

private:
    std::vector<Particle> particles_;
    std::vector<double> damping_rates;  // NaN for a particle without a rate
    std::vector<Vector3> initial_positions;
    std::vector<std::vector<int>> neighbor_lists;
    std::uint64_t connection_count = 0;
};

}  // namespace Vornu
