#include "core/xpbd/constraint_coloring.h"

#include <algorithm>
#include <random>
#include <utility>

#include "core/vornu_assert.h"

namespace Vornu {

void ConstraintColoring::build_graph(std::vector<int> written_offsets, std::vector<int> written_ids,
                                     int particle_count, std::uint32_t seed) {
    constraint_count = static_cast<int>(written_offsets.size()) - 1;
    constraint_particles_offsets = std::move(written_offsets);
    constraint_particles = std::move(written_ids);

    // The transposed table by counting sort: each particle's constraints in ascending order.
    particle_constraints_offsets.assign(static_cast<std::size_t>(particle_count) + 1, 0);
    for (int p : constraint_particles) ++particle_constraints_offsets[p + 1];
    for (int p = 0; p < particle_count; ++p) particle_constraints_offsets[p + 1] += particle_constraints_offsets[p];
    particle_constraints.resize(constraint_particles.size());
    std::vector<int> cursor(particle_constraints_offsets.begin(), particle_constraints_offsets.end() - 1);
    for (int i = 0; i < constraint_count; ++i) {
        for (int k = constraint_particles_offsets[i]; k < constraint_particles_offsets[i + 1]; ++k) {
            particle_constraints[cursor[constraint_particles[k]]++] = i;
        }
    }
    draw_priorities(seed);
}

// Two raw MT19937 outputs per constraint, u1 then u2: (u2 * 2^21 + floor(u1 / 2^11)) * 2^-53,
// a double in [0, 1) that does not depend on any library distribution.
void ConstraintColoring::draw_priorities(std::uint32_t seed) {
    priorities.resize(constraint_count);
    std::mt19937 twister(seed);
    for (int i = 0; i < constraint_count; ++i) {
        const std::uint64_t u1 = twister();
        const std::uint64_t u2 = twister();
        priorities[i] = static_cast<double>(u2 * 2097152ull + (u1 >> 11)) * 0x1.0p-53;
    }
}

// A constraint j outranks i when its priority is greater; equal priorities are broken by
// index so two neighbours never share a group.
bool ConstraintColoring::outranks(int j, int i) const {
    return priorities[j] > priorities[i] || (priorities[j] == priorities[i] && j > i);
}

// The sweeps in closed form. A sweep selects i once every neighbour that outranks it is
// coloured, so i's sweep is one after the latest sweep among those neighbours (the first
// when none outranks it). Visiting the constraints from the highest rank down, every such
// neighbour has its sweep already: one pass over the particle table gives every sweep, and
// so the same groups as sweeping, without sweeping.
std::vector<std::vector<int>> ConstraintColoring::color() const {
    std::vector<std::vector<int>> groups;
    if (constraint_count == 0) {
        groups.emplace_back();
        return groups;
    }
    std::vector<int> by_rank(constraint_count);
    for (int i = 0; i < constraint_count; ++i) by_rank[i] = i;
    std::sort(by_rank.begin(), by_rank.end(), [this](int a, int b) { return outranks(a, b); });

    // Rank and sweep side by side: one read per neighbour, and outranking is a comparison
    // of ranks (rank 0 outranks all).
    struct Standing {
        int rank;
        int sweep;
    };
    std::vector<Standing> standing(constraint_count);
    for (int r = 0; r < constraint_count; ++r) standing[by_rank[r]] = {r, 0};
    int sweep_count = 0;
    for (int i : by_rank) {
        const int rank = standing[i].rank;
        int latest = -1;
        for (int k = constraint_particles_offsets[i]; k < constraint_particles_offsets[i + 1]; ++k) {
            const int p = constraint_particles[k];
            for (int m = particle_constraints_offsets[p]; m < particle_constraints_offsets[p + 1]; ++m) {
                const Standing& other = standing[particle_constraints[m]];
                if (other.rank < rank) latest = std::max(latest, other.sweep);
            }
        }
        standing[i].sweep = latest + 1;
        sweep_count = std::max(sweep_count, latest + 2);
    }
    std::vector<int> sizes(sweep_count, 0);
    for (int i = 0; i < constraint_count; ++i) ++sizes[standing[i].sweep];
    groups.resize(sweep_count);
    for (int g = 0; g < sweep_count; ++g) groups[g].reserve(sizes[g]);
    for (int i = 0; i < constraint_count; ++i) groups[standing[i].sweep].push_back(i);
    VORNU_ASSERT(members_share_no_particle(groups), "two constraints of one colour group write one particle");
    return groups;
}

// The invariant the parallel passes rely on: within a group, every particle is written by
// one constraint at most (which may list it more than once). Each particle remembers the
// group and the constraint that last wrote it.
bool ConstraintColoring::members_share_no_particle(const std::vector<std::vector<int>>& groups) const {
    struct Writer {
        int group;
        int constraint;
    };
    const std::size_t particle_count = particle_constraints_offsets.empty() ? 0 : particle_constraints_offsets.size() - 1;
    std::vector<Writer> last(particle_count, Writer{-1, -1});
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        for (int i : groups[g]) {
            for (int k = constraint_particles_offsets[i]; k < constraint_particles_offsets[i + 1]; ++k) {
                Writer& writer = last[constraint_particles[k]];
                if (writer.group == g && writer.constraint != i) return false;
                writer = {g, i};
            }
        }
    }
    return true;
}

}  // namespace Vornu
