#pragma once
// Groups the main constraint list so that no two constraints of a group write the same
// particle. Randomised parallel greedy colouring in the manner of Jones and Plassmann:
// every constraint gets a priority from a seeded MT19937, and each sweep colours every
// uncoloured constraint that outranks all its uncoloured neighbours. The groups depend
// only on the list and the seed, never on the thread count.
//
// The conflict graph is never formed: two constraints are neighbours when they write a
// common particle, so a constraint's neighbours are read through the particles it writes,
// from one compressed table of the constraints writing each particle. Repeats and the
// constraint itself among them change nothing (a priority never outranks itself). The
// sweeps are not run one by one: each constraint's sweep follows from those of the
// neighbours that outrank it (see color()), so the colouring is one sort and one pass.
#include <cstdint>
#include <vector>

namespace Vornu {

class ConstraintColoring {
public:
    // written_offsets has one entry per constraint plus one: constraint i writes the
    // particles written_ids[written_offsets[i], written_offsets[i + 1]), each below
    // particle_count.
    void build_graph(std::vector<int> written_offsets, std::vector<int> written_ids,
                     int particle_count, std::uint32_t seed);
    // The groups in colour order, each in ascending constraint index.
    std::vector<std::vector<int>> color() const;

private:
    void draw_priorities(std::uint32_t seed);
    bool outranks(int j, int i) const;
    bool members_share_no_particle(const std::vector<std::vector<int>>& groups) const;

    int constraint_count = 0;
    std::vector<int> constraint_particles_offsets;
    std::vector<int> constraint_particles;
    std::vector<int> particle_constraints_offsets;  // per particle, the constraints writing it
    std::vector<int> particle_constraints;
    std::vector<double> priorities;
};

}  // namespace Vornu
