#pragma once
// Material and physics presets: small JSON documents read into an existing material, or into
// an existing solver and world, and written back. Values are applied as they are read;
// errors of the JSON library (a missing required member, a member of the wrong type) reach
// the caller unchanged. The scene files reuse the parsers and the document helpers below.
//
// A material with "model": "physical" carries "density", "stretch_stiffness",
// "shear_stiffness", "bending_rigidity" and "damping" and needs no "compliance". Any other
// "model" is refused. A material without "model" reads and writes exactly as a compliance
// material. Every number is checked against its range as it is read (scene/value_ranges.h),
// and refused with std::invalid_argument naming the file and the key (io/json_numbers.h);
// so is a physical material without one of its stiffnesses.
//
// A physics preset's "solver" names the solver's method (core/solver_methods.h; "xpbd" when
// absent). It is checked before anything is applied: an unknown name is std::invalid_argument
// naming the file and the key, e.g. `physics.json: solver: unknown solver "foo" (known:
// xpbd)`, and leaves solver and world as they were. It is written only when the solver's
// method is not the default, so files of the default method keep their bytes.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/types.h"

namespace Vornu {

struct ClothMaterial;
class JsonPlace;
class Solver;
class World;

// An array of exactly three numbers gives (e0, e1, e2); any other value gives (0, 0, 0).
Vector3 vec3_from_json(const nlohmann::json& j);
nlohmann::json vec3_to_json(const Vector3& v);

class ConfigLoader {
public:
    ConfigLoader() = delete;

    static void load_material(const std::string& filepath, ClothMaterial& material);
    static void load_physics(const std::string& filepath, Solver& solver, World& world);
    static void save_material(const std::string& filepath, const ClothMaterial& material,
                              const std::string& name);
    static void save_physics(const std::string& filepath, const Solver& solver, const World& world,
                             const std::string& name);

    static void parse_material(const nlohmann::json& j, ClothMaterial& material);
    // "solver" picks the solver by name ("xpbd" when absent; std::invalid_argument naming the
    // key for any other value), and the counts the document leaves out are that solver's.
    static void parse_physics(const nlohmann::json& j, Solver& solver, World& world);
    // The same, for a document found at `place` (a file, or a member of one): refusals name it.
    static void parse_material(const nlohmann::json& j, ClothMaterial& material, const JsonPlace& place);
    static void parse_physics(const nlohmann::json& j, Solver& solver, World& world, const JsonPlace& place);
    // Steps the solver with the named method, and gives it the substeps and iterations the
    // physics document at `place` names, or that method's defaults for those it leaves out.
    static void use_solver(const nlohmann::json& physics, const std::string& name, Solver& solver,
                           const JsonPlace& place);

    // The path the scene loader opens for `path` named inside `referring_file`: as written,
    // else next to that file, else in the bundled data (io/path_resolver.h); unchanged when
    // none exists.
    static std::string resolve_path(const std::string& path, const std::string& referring_file);
    // A fabric's "material" string as the scene loader opens it: a path, found as above; or,
    // when it names no file and is a bare name (no folder, no extension, as "silk"), the
    // preset of that name, data/configs/materials/<name>.json, found the same way. Unchanged
    // when neither exists.
    static std::string resolve_material(const std::string& material, const std::string& referring_file);
    // Whether a "material" string is a bare name, which may name a preset.
    static bool is_preset_name(const std::string& material);
    // The names a bare "material" reaches, sorted: every .json file in data/configs/materials
    // in the three places a path is looked up.
    static std::vector<std::string> material_presets(const std::string& referring_file);

    // Opens and parses a whole JSON file: std::runtime_error "Could not open file: " + path,
    // or "Invalid JSON in " + path + ": " + the parser's message.
    static nlohmann::json read_document(const std::string& filepath);
    // Opens (truncating) before serialising, so a document that cannot be serialised leaves
    // an empty file; written with an indent of 4, unescaped UTF-8 and no trailing newline. A
    // failed write or close is std::runtime_error "Could not write file: " + path.
    static void write_document(const std::string& filepath, const nlohmann::json& document);

    static nlohmann::json material_to_json(const ClothMaterial& material);
    static nlohmann::json physics_to_json(const Solver& solver, const World& world);
};

}  // namespace Vornu
