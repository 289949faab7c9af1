#pragma once
// The route a substep's constraint passes take, chosen once the main list is grouped (and,
// on the packed routes, once the size of the team that runs them is known) and followed by
// one switch in the frame loop (xpbd_method.cpp).
#include <cstddef>

namespace Vornu {

enum class Route : unsigned char {
    // No groups (an empty main list): the list in insertion order, on the particles.
    in_list_order,
    // Objects in the main list (stitches, volume constraints): group by group on the
    // particles, each large group shared out over the team with a barrier after it
    // (object_passes.cpp).
    object_groups,
    // Rows only: the whole substep on packed bodies, the team walking the shared groups as
    // its plan says, without a barrier between them (packed_passes.cpp, team_plan.cpp).
    packed_team,
    // Rows only, one thread on a large cloth: packed bodies, the shared groups walked tile by
    // tile (tile_plan.cpp).
    packed_tiles,
};

// The route for a main list with or without groups and objects, on a team of `threads`
// (0 while the team is not known: a packed route is then the team's until it is) and that
// many particles.
Route choose_route(bool grouped, bool has_objects, int threads, std::size_t particle_count);

}  // namespace Vornu
