/*
 * Reads scene JSON documents and either builds them into a Solver and World or only summarises
 * them for a listing. load_scene checks the type through open_scene and applies physics given
 * inline or as a file path. It then builds each fabric through load_fabric_at (material, checked
 * placement, grid or OBJ geometry, pins), adds stitches once every cloth exists, may switch to the
 * implicit solver, and adds colliders last. get_scene_header reads the same document with lenient
 * defaults and no range checks. A JsonPlace grown with key and index calls is passed down each
 * path, and its text names the value in error messages.
 */
#include "io/scene_loader.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/solver.h"
#include "io/collider_kinds.h"
#include "io/config_loader.h"
#include "io/file_defaults.h"
#include "io/json_numbers.h"
#include "io/obj_loader.h"
#include "io/path_resolver.h"
#include "io/scene_vertices.h"
#include "scene/message_text.h"
#include "scene/value_ranges.h"
#include "scene/cloth.h"
#include "scene/cloth_material.h"
#include "scene/cloth_mesh.h"
#include "scene/mesh_collider.h"
#include "scene/world.h"

namespace Vornu {

using nlohmann::json;

namespace {

// Element by element through the non-const index operator, as the library reads it: a
// missing element reads as null and fails as "type must be number", a value that is not
// an array fails on the numeric index.
template <int N>
Eigen::Matrix<double, N, 1> read_components(json value) {
    // The parameter is taken by value so the non-const index operator runs on a copy without
    // touching the caller's document.
    Eigen::Matrix<double, N, 1> result;
    // Only the first N elements are read: for N = 4, [0, 0, 1] fails on the fourth and [0, 0, 0,
    // 1, 5] ignores the 5.
    for (int i = 0; i < N; ++i) result[i] = value[static_cast<std::size_t>(i)].template get<double>();
    return result;
}

Vector4 rotation_of(const json& owner) {
    // A missing rotation is the identity quaternion written x, y, z, w; a present one must supply
    // four numbers.
    if (!owner.contains("rotation")) return Vector4(0.0, 0.0, 0.0, 1.0);
    return read_components<4>(owner.at("rotation"));
}

Vector3 translation_of(const json& owner) {
    if (!owner.contains("translation")) return Vector3::Zero();
    return vec3_from_json(owner.at("translation"));
}

// The placement of a fabric or a mesh collider as the loader builds with it: checked, where
// the header only lists it.
Vector4 checked_rotation(const json& owner, const JsonPlace& place) {
    const Vector4 rotation = rotation_of(owner);
    check_rotation(place.key("rotation").text(), rotation);
    return rotation;
}

Vector3 checked_translation(const json& owner, const JsonPlace& place) {
    const Vector3 translation = translation_of(owner);
    check_point(place.key("translation").text(), translation, value_ranges::kCoordinate);
    return translation;
}

// A mesh's "scale": one factor for every axis, or three.
Vector3 checked_scale(const json& owner, const JsonPlace& place) {
    if (!owner.contains("scale")) return Vector3::Constant(file_defaults::kMeshScale);
    const json& scale = owner.at("scale");
    const std::string where = place.key("scale").text();
    // A single number such as 2 becomes (2, 2, 2) after one range check.
    if (scale.is_number()) {
        check_value(where, scale.get<double>(), value_ranges::kScale);
        return Vector3::Constant(scale.get<double>());
    }
    // Anything else must be exactly three numbers, so [1, 2] or [1, "2", 3] get this message
    // instead of reaching vec3_from_json.
    const bool three_numbers = scale.is_array() && scale.size() == 3 &&
                               std::all_of(scale.begin(), scale.end(), [](const json& v) { return v.is_number(); });
    if (!three_numbers) throw std::invalid_argument(where + ": must be a number or an array of three numbers");
    const Vector3 factors = vec3_from_json(scale);
    check_point(where, factors, value_ranges::kScale);
    return factors;
}

// The file a fabric's "material" string names: a path, or a bare name of a bundled preset.
// A bare name that names neither is refused with the names that would do.
std::string material_file(const std::string& material, const std::string& scene_file, const JsonPlace& place) {
    const std::string found = ConfigLoader::resolve_material(material, scene_file);
    // The result is returned when resolution changed it, when the string is not preset-shaped (so
    // it stays a path for the loader to report), or when the file exists; only an unchanged,
    // missing preset name goes on to the error.
    if (found != material || !ConfigLoader::is_preset_name(material) || std::filesystem::exists(found)) return found;
    std::string names;
    // With presets a and b the message lists "a, b"; with none it says "none found".
    for (const std::string& name : ConfigLoader::material_presets(scene_file)) {
        names += (names.empty() ? "" : ", ") + name;
    }
    throw std::invalid_argument(place.text() + ": no material file or preset named \"" + elide_middle(material, 60) +
                                "\" (presets: " + (names.empty() ? "none found" : names) + ")");
}

// An OBJ's vertices within the coordinate range, named by the file they come from.
void check_obj_vertices(const std::vector<Vector3>& positions, const std::string& path) {
    // The prefix is built once and each vertex appends its index, so the eighth vertex reports as
    // vertices[7].
    const std::string source = "Mesh " + elide_middle(path) + ": vertices[";
    for (std::size_t k = 0; k < positions.size(); ++k) {
        check_point(source + std::to_string(k) + "]", positions[k], value_ranges::kCoordinate);
    }
}

// Both separators count, whatever the platform.
std::string file_stem(const std::string& path) {
    // Backslashes become slashes first because std::filesystem on POSIX reads a backslash as an
    // ordinary character; meshes\flag.obj then gives "flag" everywhere.
    std::string portable = path;
    for (char& c : portable) {
        if (c == '\\') c = '/';
    }
    return std::filesystem::path(portable).stem().string();
}

// Particle indices are 32-bit: a grid whose particles could not all be indexed is refused
// before anything is built, instead of exhausting memory on the way.
void check_grid_size(int rows, int cols, const Solver& solver) {
    // Negative sizes count as zero and the product is taken in 64 bits, so 50000 x 50000 = 2.5e9
    // does not wrap; room is what remains below INT_MAX after the solver's current particles.
    const long long count = static_cast<long long>(std::max(rows, 0)) * std::max(cols, 0);
    const long long room = std::numeric_limits<int>::max() - static_cast<long long>(solver.get_particles().size());
    if (count > room) {
        throw std::length_error("SceneLoader: a grid of " + std::to_string(rows) + " x " + std::to_string(cols) +
                                " particles exceeds the particle index range");
    }
}

void build_fabric(const json& fabric, const std::string& type, Cloth& cloth, Solver& solver,
                  const Vector3& translation, const Vector4& rotation, const std::string& scene_file,
                  const JsonPlace& place) {
    ClothMesh builder;
    // A type other than "grid" or "mesh" builds no geometry and raises no error here.
    if (type == "grid") {
        const int rows = read_int(fabric, "rows", file_defaults::kGridRows, place);
        const int cols = read_int(fabric, "cols", file_defaults::kGridCols, place);
        const double spacing = read_number(fabric, "spacing", file_defaults::kGridSpacing, place, value_ranges::kSpacing);
        check_grid_size(rows, cols, solver);
        builder.init_grid(rows, cols, spacing, cloth, solver, translation, rotation);
    } else if (type == "mesh") {
        const Vector3 scale = checked_scale(fabric, place);
        // A missing path becomes an empty string, which resolve_path returns unchanged for the OBJ
        // loader to try.
        const std::string path = resolve_path(fabric.value("path", ""), scene_file);
        std::vector<Vector3> positions;
        std::vector<int> indices;
        UVLayout uvs;
        VertexGroups groups;
        if (!OBJLoader::load(path, positions, indices, uvs, groups)) {
            throw std::runtime_error("SceneLoader: could not load OBJ: " + elide_middle(path));
        }
        // Scaling is per axis on the file's own coordinates, before the builder gets the
        // placement: vertex (1, 1, 1) with scale (2, 1, 3) becomes (2, 1, 3); a scale of 1 skips
        // the loop.
        if (scale != Vector3::Ones()) {
            for (Vector3& position : positions) position = position.cwiseProduct(scale);
        }
        // Checked after scaling, so a scale that pushes a vertex outside the coordinate range is
        // refused here.
        check_obj_vertices(positions, path);
        builder.build_from_mesh(positions, indices, cloth, solver, path, translation, rotation);
        // UVs, groups and scale reach the cloth only after a successful build.
        cloth.set_uv_layout(std::move(uvs));
        cloth.set_vertex_groups(std::move(groups));
        cloth.set_scale(scale);
    }
}

// Read as a double and narrowed: the library's float conversion would also take a boolean,
// which is no version number.
float header_version(const json& document) {
    // No version key reads as 1.0; a string such as "2.0" goes through std::stof, which throws
    // when the text does not begin with a number.
    if (!document.contains("version")) return 1.0f;
    const json& version = document.at("version");
    if (version.is_string()) return std::stof(version.get<std::string>());
    return static_cast<float>(version.get<double>());
}

std::string material_label(const json& fabric) {
    if (!fabric.contains("material")) return "default_material";
    const json& material = fabric.at("material");
    // A string is listed by its stem, so "configs/silk.json" lists as "silk"; an object, or any
    // other value, lists as custom_material.
    if (material.is_string()) return file_stem(material.get<std::string>());
    return "custom_material";
}

SceneHeader::FabricInfo fabric_info(const json& fabric, const JsonPlace& place) {
    SceneHeader::FabricInfo info;
    info.name = fabric.value("name", file_defaults::kListedFabricName);
    info.type = fabric.value("type", file_defaults::kFabricType);
    if (info.type == "mesh") {
        info.source = file_stem(fabric.value("path", "unknown"));
    } else if (info.type == "grid") {
        // Missing rows or cols list as 0, not the grid defaults that loading would use.
        info.rows = read_int(fabric, "rows", 0, place);
        info.cols = read_int(fabric, "cols", 0, place);
        info.spacing = fabric.value("spacing", 0.0f);
    }
    info.material = material_label(fabric);
    if (fabric.contains("pins")) info.pin_mode = fabric.at("pins").value("mode", "none");
    info.translation = translation_of(fabric);
    info.rotation = rotation_of(fabric);
    return info;
}

// "(x, y, z)" with the stream's fixed two-decimal format.
void write_point(std::ostream& out, const json& collider, const char* key, const collider_defaults::Point& fallback) {
    // The fallback is turned into JSON so a given and a default point take the same read; with the
    // two-decimal format, [1, 2.5, 0] prints as (1.00, 2.50, 0.00).
    const Vector3 v = read_components<3>(collider.value(key, json(fallback)));
    out << '(' << v.x() << ", " << v.y() << ", " << v.z() << ')';
}

// A type that names no kind has an empty summary.
std::string collider_summary(const json& collider, const std::string& type) {
    namespace defaults = collider_defaults;
    const ColliderKindInfo* info = collider_kind_of_type(type);
    // collider_kind_of_type gives null for an unknown type, and this listing then stays empty
    // instead of throwing as loading does.
    if (!info) return "";
    std::ostringstream out;
    out << std::fixed << std::setprecision(2);
    switch (info->kind) {
    case ColliderKind::PLANE:
        out << "origin: ";
        write_point(out, collider, "origin", defaults::kOrigin);
        out << "  normal: ";
        write_point(out, collider, "normal", defaults::kNormal);
        break;
    case ColliderKind::SPHERE:
        out << "center: ";
        write_point(out, collider, "center", defaults::kOrigin);
        out << "  radius: " << collider.value("radius", defaults::kListedRadius);
        break;
    case ColliderKind::CAPSULE:
        out << "start: ";
        write_point(out, collider, "start", defaults::kOrigin);
        out << "  end: ";
        write_point(out, collider, "end", defaults::kCapsuleEnd);
        out << "  radius: " << collider.value("radius", defaults::kListedRadius);
        break;
    case ColliderKind::MESH:
        out << "path: " << collider.value("path", defaults::kPath);
        break;
    }
    return out.str();
}

SceneHeader::ColliderInfo collider_info(const json& collider) {
    SceneHeader::ColliderInfo info;
    info.name = collider.value("name", collider_defaults::kListedUnknown);
    info.type = collider.value("type", collider_defaults::kListedUnknown);
    info.summary = collider_summary(collider, info.type);
    return info;
}

}  // namespace

json SceneLoader::open_scene(const std::string& filepath) {
    json document = ConfigLoader::read_document(filepath);
    // The non-const lookup reads a missing key as null (and turns a null document into an
    // object); anything but the exact string "scene" is refused.
    if (document["type"] != "scene") throw std::invalid_argument("The given JSON is not a valid scene.");
    return document;
}

void SceneLoader::load_scene(const std::string& filepath, Solver& solver, World& world) {
    const json document = open_scene(filepath);
    const JsonPlace scene(filepath);
    json physics = json::object();
    // This place starts at the scene's physics key and is replaced by the preset file's own place
    // when physics names a file, so the later use_solver call receives the source the physics was
    // read from.
    JsonPlace physics_place = scene.key("physics");
    if (document.contains("physics")) {
        const json& named = document.at("physics");
        // A string is a preset path resolved like any other, an object is inline, and any other
        // value, such as null, calls no parse_physics at all.
        if (named.is_string()) {
            const std::string path = resolve_path(named.get<std::string>(), filepath);
            physics = ConfigLoader::read_document(path);
            physics_place = JsonPlace(path);
            ConfigLoader::parse_physics(physics, solver, world, physics_place);
        } else if (named.is_object()) {
            physics = named;
            ConfigLoader::parse_physics(physics, solver, world, physics_place);
        }
    }
    std::size_t i = 0;
    // at() throws when the scene has no fabrics key; an empty list leaves all_physical false, so
    // no solver is forced.
    bool all_physical = !document.at("fabrics").empty();
    std::vector<std::shared_ptr<Cloth>> cloths;
    for (const json& fabric : document.at("fabrics")) {
        // load_fabric names the cloth as the file does.
        auto cloth = std::make_shared<Cloth>(fabric.value("name", file_defaults::kFabricName),
                                             std::make_shared<ClothMaterial>());
        load_fabric_at(fabric, *cloth, solver, filepath, scene.key("fabrics").index(i++));
        // Each cloth joins the world only after load_fabric_at returns, so a fabric that throws is
        // left out while earlier ones stay.
        world.add_cloth(cloth);
        all_physical = all_physical && cloth->get_material()->is_physical();
        cloths.push_back(std::move(cloth));
    }
    // Stitches are read only after every fabric is built, since add_stitches receives the complete
    // list of cloths.
    if (document.contains("stitches")) add_stitches(document.at("stitches"), cloths, solver, scene.key("stitches"));
    // A scene of physical-model cloths only steps with the solver that converges for them,
    // unless its physics names one.
    if (all_physical && !physics.contains("solver")) ConfigLoader::use_solver(physics, "implicit", solver, physics_place);
    if (document.contains("colliders")) {
        i = 0;
        for (const json& collider : document.at("colliders")) {
            load_collider_at(collider, world, filepath, scene.key("colliders").index(i++));
        }
    }
}

void SceneLoader::load_fabric(const json& fabric, Cloth& cloth, Solver& solver, const std::string& scene_file) {
    load_fabric_at(fabric, cloth, solver, scene_file, JsonPlace(scene_file));
}

void SceneLoader::load_collider(const json& collider, World& world, const std::string& scene_file) {
    load_collider_at(collider, world, scene_file, JsonPlace(scene_file));
}

void SceneLoader::load_fabric_at(const json& fabric, Cloth& cloth, Solver& solver, const std::string& scene_file,
                                 const JsonPlace& place) {
    const std::string type = fabric.value("type", file_defaults::kFabricType);
    cloth.set_name(fabric.value("name", file_defaults::kFabricName));

    ClothMaterial& material = *cloth.get_material();
    if (!fabric.contains("material")) {
        // With no material the default preset goes through resolve_path, so it is found in any of
        // the three places a path is tried.
        ConfigLoader::load_material(resolve_path(file_defaults::kMaterialPreset, scene_file), material);
    } else if (fabric.at("material").is_string()) {
        ConfigLoader::load_material(material_file(fabric.at("material").get<std::string>(), scene_file,
                                                  place.key("material")),
                                    material);
    } else if (fabric.at("material").is_object()) {
        ConfigLoader::parse_material(fabric.at("material"), material, place.key("material"));
    }

    // Placement is read and checked before build_fabric is called.
    const Vector3 translation = checked_translation(fabric, place);
    const Vector4 rotation = checked_rotation(fabric, place);
    build_fabric(fabric, type, cloth, solver, translation, rotation, scene_file, place);
    // Pins are applied last, once build_fabric has given the cloth its vertex groups.
    apply_pins(fabric, cloth, place);
}

void SceneLoader::load_collider_at(const json& collider, World& world, const std::string& scene_file,
                                   const JsonPlace& place) {
    namespace defaults = collider_defaults;
    const std::string type = collider.value("type", defaults::kType);
    // Friction is read before the type is looked up, so a bad friction is refused even for an
    // unknown collider type.
    const double friction = read_number(collider, "friction", defaults::kFriction, place, value_ranges::kFriction);
    const std::string name = collider.value("name", defaults::kName);
    const ColliderKindInfo* info = collider_kind_of_type(type);
    if (!info) throw std::invalid_argument("Unknown collider " + elide_middle(type));
    // A missing point key is read from the kind's default, converted to JSON, and either way
    // passes the coordinate range check.
    auto point = [&collider, &place](const char* key, const defaults::Point& fallback) {
        return read_point(collider.value(key, json(fallback)), place.key(key), value_ranges::kCoordinate);
    };
    auto radius = [&collider, &place] {
        return read_number(collider, "radius", defaults::kRadius, place, value_ranges::kRadius);
    };
    switch (info->kind) {
    case ColliderKind::PLANE: {
        const Vector3 origin = point("origin", defaults::kOrigin);
        const Vector3 normal = vec3_from_json(collider.value("normal", json(defaults::kNormal)));
        check_direction(place.key("normal").text(), normal);
        world.add_plane_collider(origin, normal, friction, name);
        return;
    }
    case ColliderKind::SPHERE: {
        const Vector3 center = point("center", defaults::kOrigin);
        world.add_sphere_collider(center, radius(), friction, name);
        return;
    }
    case ColliderKind::CAPSULE: {
        const Vector3 start = point("start", defaults::kOrigin);
        const Vector3 end = point("end", defaults::kCapsuleEnd);
        check_segment(place.key("end").text(), start, end);
        world.add_capsule_collider(start, end, radius(), friction, name);
        return;
    }
    case ColliderKind::MESH: {
        const Vector3 translation = checked_translation(collider, place);
        const Vector4 rotation = checked_rotation(collider, place);
        // Translation and rotation are checked before the constructor's arguments are evaluated,
        // so their errors come before a scale error.
        auto mesh = std::make_shared<MeshCollider>(resolve_path(collider.value("path", defaults::kPath), scene_file),
                                                   friction, checked_scale(collider, place));
        mesh->set_name(name);
        // Placed where it stands from the start: the pose it is moved to is also the pose
        // before, so its first frame sees no surface motion.
        if (collider.contains("translation") || collider.contains("rotation")) {
            mesh->move(translation, quaternion_from_xyzw(rotation));
            mesh->end_frame();
        }
        // A mesh without translation or rotation keys is added in the pose its constructor gave
        // it.
        world.add_collider(std::move(mesh));
        return;
    }
    }
}

SceneHeader SceneLoader::get_scene_header(const std::string& filepath) {
    const json document = open_scene(filepath);
    SceneHeader header;
    header.version = header_version(document);
    header.name = document.value("name", "Untitled Scene");
    if (!document.contains("physics")) {
        header.physics_preset = "default";
    } else if (document.at("physics").is_string()) {
        header.physics_preset = document.at("physics").get<std::string>();
    } else {
        header.physics_preset = "custom";
    }
    std::size_t i = 0;
    for (const json& fabric : document.at("fabrics")) {
        header.fabrics.push_back(fabric_info(fabric, JsonPlace(filepath, "fabrics").index(i++)));
    }
    for (const json& collider : document.value("colliders", json::array())) {
        header.colliders.push_back(collider_info(collider));
    }
    return header;
}

}  // namespace Vornu
