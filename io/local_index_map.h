#pragma once
// Global particle indices translated into a mesh's own vertex numbers, where vertex j of the
// mesh is global particle particles[j]. A table indexed by global index answers each lookup in
// constant time, so translating a face list costs its length plus the table's size instead of
// a search of the particle list for every corner.
#include <cstddef>
#include <vector>

namespace Vornu {

class LocalIndexMap {
public:
    // Which vertex stands for a global index that the particle list holds more than once: the
    // OBJ writer numbers a corner by its first entry, the Alembic writer by its last.
    enum class Repeated { first, last };

    // The table spans global indices 0 to the largest entry; a negative entry can never be
    // looked up, so it is left out.
    LocalIndexMap(const std::vector<int>& particles, Repeated repeated);

    // Vertex number of `global`, or 0 when the particle list does not hold it: both writers
    // put such a corner on their first vertex.
    int local_of(int global) const {
        const bool listed = global >= 0 && static_cast<std::size_t>(global) < table.size() &&
                            table[global] != unlisted;
        return listed ? table[global] : 0;
    }

private:
    static constexpr int unlisted = -1;

    std::vector<int> table;
};

}  // namespace Vornu
