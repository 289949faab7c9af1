#pragma once
// How one thread walks the shared colour groups of a large cloth: a tile (kTileParticles
// consecutive particles) at a time, all groups on one tile's bodies, which stay in the
// core's cache, before the next tile. Walked group by group, each group would sweep bodies
// all over the cloth, and past a few MiB of bodies and rows they no longer stay cached from
// one group to the next.
//
// The groups' order is kept where it matters, particle by particle: every particle still
// meets the rows that move it in group order, so the result is the group walk's. The plan
// replays the walk: in tile k's turn of group g, a row of that group whose first particle
// lies in tile k, or one held back earlier, goes now if every row of an earlier group that
// moves one of its particles has gone; otherwise it is held back to the same group's turn in
// a later tile. In the last tile every row held back can go, since all rows of the earlier
// groups have gone by its turn.
#include <array>
#include <cstddef>
#include <vector>

#include "core/constraint_store.h"
#include "core/xpbd/packed_rows.h"

namespace Vornu {

class GroupLayout;

class TilePlan {
public:
    // Particles from which one thread walks by tiles: 1 MiB of bodies (kFetchAheadBodies),
    // about half a core's second-level cache on the machines measured.
    static bool pays_for(std::size_t particle_count) { return particle_count >= kFetchAheadBodies; }
    // Plans the walk and lays the shared groups' rows out by tile.
    void plan(ConstraintStore& store, const GroupLayout& layout, int particle_count);
    // One pass over the shared groups, tile by tile.
    void walk(ConstraintStore& store, const PackedPass& pass) const;

private:
    template <class Row>
    void lay_out_by_tile(ConstraintStore& store, const GroupLayout& layout, const std::vector<int>& tile_of_row,
                         int offset);

    int tiles = 0;
    int shared = 0;
    // Per kind: tile k's rows of shared group g are [starts[g * tiles + k],
    // starts[g * tiles + k + 1]), laid out in that order inside the group.
    std::array<std::vector<int>, kRowKinds> starts;
};

}  // namespace Vornu
