#pragma once
// Writes the set-up of a world and solver as a scene file that SceneLoader rebuilds: how
// each cloth was built (grid or mesh path, placement, mesh scale, material, pins), never
// where its particles are now, and the solver's stitches between the cloths' particles, one
// entry per stitch, vertex to vertex. Physics and materials are written inline, and every
// value the loader would default is written explicitly, except a scale of 1, a mesh
// collider's pose where its file puts it and an empty stitch list, which are left out so
// that a scene without them is written as before.
#include <string>

namespace Vornu {

class Solver;
class World;

class SceneExporter {
public:
    SceneExporter() = delete;

    // std::runtime_error "Could not open file: " + filepath.
    static void save_scene(const std::string& filepath, const std::string& name, const Solver& solver,
                           const World& world);
};

}  // namespace Vornu
