#pragma once
// Groups the main constraint list so that no two constraints of a group write the same
// particle. Randomised parallel greedy colouring in the manner of Jones and Plassmann:
// every constraint gets a priority from a seeded MT19937, and each sweep colours every
// uncoloured constraint that outranks all its uncoloured neighbours. The groups depend
// only on the list and the seed, never on the thread count.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/constraint.h"

namespace Vornu {

class ConstraintColoring {
public:
    void build_graph(const std::vector<std::unique_ptr<Constraint>>& constraints, std::uint32_t seed);
    std::vector<std::vector<int>> color() const;

private:
    void draw_priorities(std::uint32_t seed);

    int constraint_count = 0;
    int edge_count = 0;
    std::vector<std::vector<int>> adjacency;
    std::vector<double> priorities;
};

}  // namespace Vornu
