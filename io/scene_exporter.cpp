#include "io/scene_exporter.h"

#include <nlohmann/json.hpp>

#include "core/solver.h"
#include "io/collider_kinds.h"
#include "io/config_loader.h"
#include "scene/capsule_collider.h"
#include "scene/cloth.h"
#include "scene/mesh_collider.h"
#include "scene/plane_collider.h"
#include "scene/sphere_collider.h"
#include "scene/world.h"

namespace Vornu {

using nlohmann::json;

namespace {

json rotation_to_json(const Quaternion& q) { return json::array({q.x(), q.y(), q.z(), q.w()}); }

// The scene file's name of a pin mode other than NONE.
const char* pin_mode_name(PinMode mode) {
    switch (mode) {
        case TOP_CORNERS: return "top_corners";
        case LEFT_EDGE: return "left_edge";
        case RIGHT_EDGE: return "right_edge";
        default: return "by_height";
    }
}

json fabric_to_json(const Cloth& cloth) {
    json fabric = {{"name", cloth.get_name()},
                   {"material", ConfigLoader::material_to_json(*cloth.get_material())},
                   {"translation", vec3_to_json(cloth.get_translation())},
                   {"rotation", rotation_to_json(cloth.get_rotation())}};
    if (cloth.get_type() == 0) {
        fabric["type"] = "grid";
        fabric["rows"] = cloth.get_rows();
        fabric["cols"] = cloth.get_cols();
        fabric["spacing"] = cloth.get_spacing();
    } else {
        fabric["type"] = "mesh";
        fabric["path"] = cloth.get_mesh_path();
    }
    const Pin pin = cloth.get_pin();
    if (pin.mode != NONE) {
        fabric["pins"] = {{"mode", pin_mode_name(pin.mode)},
                          {"compliance", pin.compliance},
                          {"threshold", pin.threshold}};
    }
    return fabric;
}

json collider_to_json(const Collider& collider) {
    const ColliderKind kind = collider.kind();
    json entry = {{"friction", collider.get_friction()},
                  {"name", collider.get_name()},
                  {"type", collider_kind_info(kind).type}};
    switch (kind) {
    case ColliderKind::PLANE: {
        const auto& plane = static_cast<const PlaneCollider&>(collider);
        entry["origin"] = vec3_to_json(plane.get_origin());
        entry["normal"] = vec3_to_json(plane.get_normal());
        break;
    }
    case ColliderKind::SPHERE: {
        const auto& sphere = static_cast<const SphereCollider&>(collider);
        entry["center"] = vec3_to_json(sphere.get_center());
        entry["radius"] = sphere.get_radius();
        break;
    }
    case ColliderKind::CAPSULE: {
        const auto& capsule = static_cast<const CapsuleCollider&>(collider);
        entry["start"] = vec3_to_json(capsule.get_start());
        entry["end"] = vec3_to_json(capsule.get_end());
        entry["radius"] = capsule.get_radius();
        break;
    }
    case ColliderKind::MESH:
        entry["path"] = static_cast<const MeshCollider&>(collider).get_mesh_path();
        break;
    }
    return entry;
}

}  // namespace

void SceneExporter::save_scene(const std::string& filepath, const std::string& name, const Solver& solver,
                               const World& world) {
    json fabrics = json::array();
    bool all_physical = !world.get_cloths().empty();
    for (const auto& cloth : world.get_cloths()) {
        fabrics.push_back(fabric_to_json(*cloth));
        all_physical = all_physical && cloth->get_material() && cloth->get_material()->is_physical();
    }
    json colliders = json::array();
    for (const auto& collider : world.get_colliders()) colliders.push_back(collider_to_json(*collider));
    // Such a scene would load with the implicit solver unless its physics names another.
    json physics = ConfigLoader::physics_to_json(solver, world);
    if (all_physical && !physics.contains("solver")) physics["solver"] = solver.get_method();

    const json document = {{"version", "2.0"},
                           {"type", "scene"},
                           {"name", name},
                           {"physics", std::move(physics)},
                           {"fabrics", std::move(fabrics)},
                           {"colliders", std::move(colliders)}};
    ConfigLoader::write_document(filepath, document);
}

}  // namespace Vornu
