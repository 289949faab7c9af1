/*
 * Builds one table from global index to local vertex, sized by the largest entry.
 */
#include "io/local_index_map.h"

#include <algorithm>

namespace Vornu {

LocalIndexMap::LocalIndexMap(const std::vector<int>& particles, Repeated repeated) {
    const int highest =
        particles.empty() ? 0 : std::max(0, *std::max_element(particles.begin(), particles.end()));
    // For particles {4, 7, 4} the table has 8 slots, all unlisted.
    table.assign(static_cast<std::size_t>(highest) + 1, unlisted);
    for (std::size_t j = 0; j < particles.size(); ++j) {
        if (particles[j] < 0) continue;
        int& vertex = table[particles[j]];
        // table[4] becomes 0 under first, 2 under last.
        if (vertex == unlisted || repeated == Repeated::last) vertex = static_cast<int>(j);
    }
}

}  // namespace Vornu
