#pragma once
// Writes the set-up of a world and solver as a scene file that SceneLoader rebuilds: how
// each cloth was built (grid or mesh path, placement, material, pins), never where its
// particles are now. Physics and materials are written inline, and every value the loader
// would default is written explicitly.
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
