#pragma once
// Scene files: one JSON document with the physics, the fabrics (grid or OBJ mesh cloths
// with material, placement and pins) and the colliders. load_scene builds it into an
// existing solver and world, adding to what they hold; it is not atomic, since every fabric
// and collider joins the world as soon as it is built, so an error half way leaves the
// earlier ones in place. get_scene_header reads the same file into a summary and builds
// nothing. Paths inside a scene are used as written, relative to the working directory.
#include <string>

#include <nlohmann/json.hpp>

#include "io/scene_header.h"

namespace Vornu {

class Cloth;
class Solver;
class World;

class SceneLoader {
public:
    SceneLoader() = delete;

    static void load_scene(const std::string& filepath, Solver& solver, World& world);
    static SceneHeader get_scene_header(const std::string& filepath);

    // Configures and builds one cloth from a fabric object.
    static void load_fabric(const nlohmann::json& fabric, Cloth& cloth, Solver& solver);
    // Creates one collider in the world; std::invalid_argument "Unknown collider " + type.
    static void load_collider(const nlohmann::json& collider, World& world);

private:
    static nlohmann::json open_scene(const std::string& filepath);
};

}  // namespace Vornu
