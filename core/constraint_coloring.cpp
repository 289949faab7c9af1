#include "core/constraint_coloring.h"

#include <algorithm>
#include <random>
#include <unordered_map>

#include "core/parallel.h"

namespace Vornu {

void ConstraintColoring::build_graph(const std::vector<std::unique_ptr<Constraint>>& constraints,
                                     std::uint32_t seed) {
    constraint_count = static_cast<int>(constraints.size());
    edge_count = 0;
    adjacency.assign(constraint_count, {});

    std::unordered_map<int, std::vector<int>> by_particle;
    for (int i = 0; i < constraint_count; ++i) {
        for (int p : constraints[i]->written_particles()) by_particle[p].push_back(i);
    }
    for (const auto& entry : by_particle) {
        const std::vector<int>& list = entry.second;
        for (std::size_t a = 0; a < list.size(); ++a) {
            for (std::size_t b = a + 1; b < list.size(); ++b) {
                std::vector<int>& adj = adjacency[list[a]];
                if (std::find(adj.begin(), adj.end(), list[b]) != adj.end()) continue;
                adj.push_back(list[b]);
                adjacency[list[b]].push_back(list[a]);
                ++edge_count;
            }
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

std::vector<std::vector<int>> ConstraintColoring::color() const {
    std::vector<std::vector<int>> groups;
    if (constraint_count == 0) {
        groups.emplace_back();
        return groups;
    }
    std::vector<char> colored(constraint_count, 0);
    int colored_count = 0;

    while (colored_count < constraint_count) {
        std::vector<int> group;
#pragma omp parallel if (constraint_count >= kMinParallelLoop)
        {
            std::vector<int> selected;
#pragma omp for schedule(static)
            for (int i = 0; i < constraint_count; ++i) {
                if (colored[i]) continue;
                bool outranked = false;
                for (int j : adjacency[i]) {
                    // Equal priorities are broken by index so two neighbours never share a group.
                    const bool higher = priorities[j] > priorities[i] ||
                                        (priorities[j] == priorities[i] && j > i);
                    if (!colored[j] && higher) {
                        outranked = true;
                        break;
                    }
                }
                if (!outranked) selected.push_back(i);
            }
            // The implicit barrier of the loop above: every selection of this sweep saw
            // exactly the colours of the earlier sweeps.
#pragma omp critical(vornu_coloring)
            {
                for (int i : selected) {
                    if (colored[i]) continue;
                    colored[i] = 1;
                    ++colored_count;
                    group.push_back(i);
                }
            }
        }
        if (!group.empty()) groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace Vornu
