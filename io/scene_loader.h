#pragma once
// Scene files: one JSON document with the physics, the fabrics (grid or OBJ mesh cloths
// with material, placement and pins) and the colliders. load_scene builds it into an
// existing solver and world, adding to what they hold; it is not atomic, since every fabric
// and collider joins the world as soon as it is built, so an error half way leaves the
// earlier ones in place. get_scene_header reads the same file into a summary and builds
// nothing. A path inside a scene (preset, mesh, the default material) is looked up as
// written, then next to the scene file, then in the bundled data (io/path_resolver.h).
// Every number a fabric or a collider is built with is checked against its range as it is
// read (scene/value_ranges.h): std::invalid_argument naming the file and the JSON path,
// "scene.json: colliders[1].radius: 0 is out of range (accepted: above 0 to 10000)".
#include <string>

#include <nlohmann/json.hpp>

#include "io/scene_header.h"

namespace Vornu {

class Cloth;
class JsonPlace;
class Solver;
class World;

class SceneLoader {
public:
    SceneLoader() = delete;

    static void load_scene(const std::string& filepath, Solver& solver, World& world);
    static SceneHeader get_scene_header(const std::string& filepath);

    // Configures and builds one cloth from a fabric object. `scene_file` is the file the
    // fabric comes from; the paths it names are looked up next to it.
    static void load_fabric(const nlohmann::json& fabric, Cloth& cloth, Solver& solver,
                            const std::string& scene_file = "");
    // Creates one collider in the world; std::invalid_argument "Unknown collider " + type.
    static void load_collider(const nlohmann::json& collider, World& world, const std::string& scene_file = "");

private:
    static nlohmann::json open_scene(const std::string& filepath);
    // The same, for a fabric or a collider found at `place`: refused numbers name it.
    static void load_fabric_at(const nlohmann::json& fabric, Cloth& cloth, Solver& solver,
                               const std::string& scene_file, const JsonPlace& place);
    static void load_collider_at(const nlohmann::json& collider, World& world, const std::string& scene_file,
                                 const JsonPlace& place);
};

}  // namespace Vornu
