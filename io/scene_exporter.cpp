#include "io/scene_exporter.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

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
        case INDICES: return "indices";
        case GROUP: return "group";
        default: return "by_height";
    }
}

json pins_to_json(const Pin& pin) {
    json pins = {{"mode", pin_mode_name(pin.mode)}, {"compliance", pin.compliance}, {"threshold", pin.threshold}};
    if (pin.mode == INDICES) pins["indices"] = pin.indices;
    if (pin.mode == GROUP) pins["group"] = pin.group;
    return pins;
}

// A scale is written only where it is not 1, so a scene without one is written as before.
void write_scale(json& owner, const Vector3& scale) {
    if (scale == Vector3::Ones()) return;
    owner["scale"] = scale.x() == scale.y() && scale.y() == scale.z() ? json(scale.x()) : vec3_to_json(scale);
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
        write_scale(fabric, cloth.get_scale());
    }
    const Pin pin = cloth.get_pin();
    if (pin.mode != NONE) fabric["pins"] = pins_to_json(pin);
    return fabric;
}

// Where a particle sits in the world's cloths: the cloth's place in the list and the
// particle's in the cloth's list (its first, should a list name it twice).
struct ClothVertex {
    std::size_t cloth;
    int vertex;
};

// A stitch end names its cloth by name, or by its place where another cloth has that name.
json stitch_end(const ClothVertex& end, const std::vector<std::shared_ptr<Cloth>>& cloths) {
    const std::string& name = cloths[end.cloth]->get_name();
    const auto same_name = std::count_if(cloths.begin(), cloths.end(),
                                         [&name](const auto& cloth) { return cloth->get_name() == name; });
    return {{"fabric", same_name == 1 ? json(name) : json(end.cloth)}, {"vertex", end.vertex}};
}

// The solver's stitches between particles of the world's cloths, vertex to vertex; a stitch
// to a particle of no cloth in the world cannot be named in a scene and is not written.
json stitches_to_json(const Solver& solver, const World& world) {
    const auto& cloths = world.get_cloths();
    std::unordered_map<int, ClothVertex> owner;
    for (std::size_t c = 0; c < cloths.size(); ++c) {
        const std::vector<int>& particles = cloths[c]->get_particle_indices();
        for (std::size_t k = 0; k < particles.size(); ++k) {
            owner.emplace(particles[k], ClothVertex{c, static_cast<int>(k)});
        }
    }
    json stitches = json::array();
    for (const StitchRecord& stitch : solver.get_stitches()) {
        const auto a = owner.find(stitch.a);
        const auto b = owner.find(stitch.b);
        if (a == owner.end() || b == owner.end()) continue;
        stitches.push_back({{"a", stitch_end(a->second, cloths)},
                            {"b", stitch_end(b->second, cloths)},
                            {"compliance", stitch.compliance}});
    }
    return stitches;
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
    case ColliderKind::MESH: {
        const auto& mesh = static_cast<const MeshCollider&>(collider);
        entry["path"] = mesh.get_mesh_path();
        // The pose and scale only where they differ from the file's, so a mesh left where its
        // file puts it is written as before.
        if (mesh.get_position() != Vector3::Zero() || mesh.get_rotation().coeffs() != identity_rotation().coeffs()) {
            entry["translation"] = vec3_to_json(mesh.get_position());
            entry["rotation"] = rotation_to_json(mesh.get_rotation());
        }
        write_scale(entry, mesh.get_scale());
        break;
    }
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

    json document = {{"version", "2.0"},
                     {"type", "scene"},
                     {"name", name},
                     {"physics", std::move(physics)},
                     {"fabrics", std::move(fabrics)},
                     {"colliders", std::move(colliders)}};
    json stitches = stitches_to_json(solver, world);
    if (!stitches.empty()) document["stitches"] = std::move(stitches);
    ConfigLoader::write_document(filepath, document);
}

}  // namespace Vornu
