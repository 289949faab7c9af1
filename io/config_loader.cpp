/*
 * Reads and writes the JSON material and physics presets. read_document loads and parses a file;
 * parse_material and parse_physics check its "type", then copy each figure into a ClothMaterial,
 * or into a Solver and World, checking it against value_ranges and naming the file and key path
 * through JsonPlace when one is wrong. material_to_json and physics_to_json build the reverse
 * documents, which save_material and save_physics stamp with version, type and name before
 * write_document. resolve_material and material_presets find presets by bare name under
 * data/configs/materials, resolved against the referring file.
 */
#include "io/config_loader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/solver.h"
#include "core/solver_defaults.h"
#include "io/checked_stream.h"
#include "io/file_defaults.h"
#include "io/json_numbers.h"
#include "io/path_resolver.h"
#include "scene/cloth_material.h"
#include "scene/message_text.h"
#include "scene/value_ranges.h"
#include "scene/world.h"

namespace Vornu {

using nlohmann::json;

// Anything but a three-element array yields the zero vector without complaint; a non-numeric
// element makes get<double> throw the library's type error.
Vector3 vec3_from_json(const json& j) {
    if (!j.is_array() || j.size() != 3) return Vector3::Zero();
    return Vector3(j[0].get<double>(), j[1].get<double>(), j[2].get<double>());
}

// The three-number array that vec3_from_json reads back.
json vec3_to_json(const Vector3& v) { return json::array({v.x(), v.y(), v.z()}); }

namespace {
// A parse error names the file and quotes the parser, both cut to keep the line readable.
constexpr std::size_t kPathInParseError = 100;
constexpr std::size_t kParseMessageLimit = 180;

// A present "type" must name the expected kind; an absent one is accepted.
void check_kind(const json& j, const char* kind, const char* message) {
    // The json comparison also fails for a non-string "type", such as 5, so that throws too.
    if (j.contains("type") && j.at("type") != kind) throw std::invalid_argument(message);
}

// Each of the three figures takes its file default when its key is absent and must lie in
// kCompliance when present.
void parse_compliances(const json& compliance, ClothMaterial& material, const JsonPlace& place) {
    using value_ranges::kCompliance;
    material.structural_compliance =
        read_number(compliance, "structural", file_defaults::kStructuralCompliance, place, kCompliance);
    material.shear_compliance = read_number(compliance, "shear", file_defaults::kShearCompliance, place, kCompliance);
    material.bending_compliance =
        read_number(compliance, "bending", file_defaults::kBendingCompliance, place, kCompliance);
}

// A figure the physical model cannot do without.
double required_number(const json& j, const char* key, const JsonPlace& place, const ValueRange& range) {
    // A non-object j skips this message, and j.at then throws the library's own error.
    if (j.is_object() && !j.contains(key)) {
        throw std::invalid_argument(place.key(key).text() + ": missing (a physical material needs it)");
    }
    // A non-numeric value throws here, before the range check.
    const double value = j.at(key).get<double>();
    check_value(place.key(key).text(), value, range);
    return value;
}

// "model": "physical": density and the SI figures; the stiffnesses are required, damping is
// 0 when absent. "compliance" is optional (the builders do not use it under this model); its
// fields take their usual defaults when it is absent.
void parse_physical_material(const json& j, ClothMaterial& material, const JsonPlace& place) {
    namespace ranges = value_ranges;
    // Only called when "model" is present. Any other value, string or not, is rejected with its
    // JSON text, so "soft" appears with its quotes.
    const json& model = j.at("model");
    if (model != "physical") {
        throw std::invalid_argument("Unknown material model " + elide_middle(model.dump()) +
                                    ": the only model is \"physical\"");
    }
    material.model = FabricModel::PHYSICAL;
    material.density = read_number(j, "density", file_defaults::kDensity, place, ranges::kPhysicalDensity);
    material.stretch_stiffness = required_number(j, "stretch_stiffness", place, ranges::kStiffness);
    material.shear_stiffness = required_number(j, "shear_stiffness", place, ranges::kStiffness);
    material.bending_rigidity = required_number(j, "bending_rigidity", place, ranges::kBendingRigidity);
    material.damping = read_number(j, "damping", file_defaults::kDamping, place, ranges::kDamping);
    // An absent "compliance" is read as an empty object, so all three figures take defaults, while
    // errors still name the "compliance" key.
    parse_compliances(j.contains("compliance") ? j.at("compliance") : json::object(), material,
                      place.key("compliance"));
}
}  // namespace

json ConfigLoader::read_document(const std::string& filepath) {
    // Read first: a path that opens but cannot be read (a directory) is not a file to parse.
    const auto text = read_whole_file<std::string>(filepath, "Could not open file: " + elide_middle(filepath));
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser's message quotes what it last read, which can be a whole long token.
        throw std::runtime_error("Invalid JSON in " + elide_middle(filepath, kPathInParseError) + ": " +
                                 elide_middle(e.what(), kParseMessageLimit));
    }
}

void ConfigLoader::write_document(const std::string& filepath, const json& document) {
    // Truncates any existing file as soon as it opens.
    std::ofstream out(filepath, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Could not open file: " + elide_middle(filepath));
    // Four-space indent, non-ASCII kept as is, and the strict handler throws on a string that is
    // not valid UTF-8 instead of writing it.
    out << document.dump(4, ' ', false, json::error_handler_t::strict);
    close_checked(out, filepath);
}

// Parses with a default JsonPlace; load_material and load_physics instead pass one built from the
// file path.
void ConfigLoader::parse_material(const json& j, ClothMaterial& material) { parse_material(j, material, JsonPlace()); }

void ConfigLoader::parse_physics(const json& j, Solver& solver, World& world) {
    parse_physics(j, solver, world, JsonPlace());
}

void ConfigLoader::parse_material(const json& j, ClothMaterial& material, const JsonPlace& place) {
    check_kind(j, "material", "The given JSON is not a material preset.");
    // The presence of "model" alone selects the physical parser, whatever its value; that parser
    // rejects every value but "physical".
    if (j.is_object() && j.contains("model")) {
        parse_physical_material(j, material, place);
        return;
    }
    // Without "model", "compliance" is required: at() throws before any field of material is
    // written.
    const json& compliance = j.at("compliance");
    material.model = FabricModel::COMPLIANCE;
    // Density here is checked against kComplianceDensity, while the physical model uses
    // kPhysicalDensity.
    material.density = read_number(j, "density", file_defaults::kDensity, place, value_ranges::kComplianceDensity);
    parse_compliances(compliance, material, place.key("compliance"));
}

namespace {
// The method a preset's "solver" names, or the default when it names none.
std::string solver_method_of(const json& j, const JsonPlace& place) {
    if (!j.is_object() || !j.contains("solver")) return solver_defaults::kMethod;
    const std::vector<std::string> names = Solver::method_names();
    std::string known;
    // Builds the list for messages: names a and b give "a, b".
    for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
    const json& member = j.at("solver");
    const std::string solver_key = place.key("solver").text();
    // A non-string such as 3 is reported with its JSON text; an unknown string is reported with
    // the known names.
    if (!member.is_string()) {
        throw std::invalid_argument(solver_key + ": must be the name of a solver (known: " + known + "), got " +
                                    member.dump());
    }
    const std::string name = member.get<std::string>();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        throw std::invalid_argument(solver_key + ": unknown solver \"" + name + "\" (known: " + known + ")");
    }
    return name;
}
}  // namespace

void ConfigLoader::parse_physics(const json& j, Solver& solver, World& world, const JsonPlace& place) {
    namespace ranges = value_ranges;
    check_kind(j, "physics", "The given JSON is not a physics preset.");
    // The method is chosen first because its name picks the defaults for substeps and iterations.
    use_solver(j, solver_method_of(j, place), solver, place);
    // Absent sections leave the world's current values untouched rather than restoring defaults;
    // only the thickness falls back to its default, when "collision" is present without it.
    if (j.contains("gravity")) world.set_gravity(read_point(j.at("gravity"), place.key("gravity"), ranges::kGravity));
    if (j.contains("collision")) {
        world.set_thickness(
            read_number(j.at("collision"), "thickness", file_defaults::kThickness, place.key("collision"), ranges::kThickness));
    }
    if (j.contains("environment")) {
        const json& environment = j.at("environment");
        const JsonPlace at_environment = place.key("environment");
        if (environment.contains("wind")) {
            world.set_wind(read_point(environment.at("wind"), at_environment.key("wind"), ranges::kWind));
        }
        if (environment.contains("air_density")) {
            // Read directly rather than through read_number: when present it is range-checked,
            // when absent the world keeps its value.
            const double density = environment.at("air_density").get<double>();
            check_value(at_environment.key("air_density").text(), density, ranges::kAirDensity);
            world.set_air_density(density);
        }
    }
}

void ConfigLoader::use_solver(const json& physics, const std::string& name, Solver& solver, const JsonPlace& place) {
    namespace ranges = value_ranges;
    const bool implicit = name == "implicit";
    // Applied as read, as every value of a preset is.
    solver.set_method(name);
    // Example: {"solver": "implicit"} without "substeps" gets kImplicitSubsteps, any other method
    // kSubsteps; iterations follow the same rule.
    solver.set_substeps(read_int(physics, "substeps", implicit ? file_defaults::kImplicitSubsteps : file_defaults::kSubsteps,
                                 place, ranges::kSubsteps));
    solver.set_iterations(read_int(physics, "iterations",
                                   implicit ? file_defaults::kImplicitIterations : file_defaults::kIterations, place,
                                   ranges::kIterations));
}

std::string ConfigLoader::resolve_path(const std::string& path, const std::string& referring_file) {
    // Qualified, because the unqualified name would find this member and recurse.
    return Vornu::resolve_path(path, referring_file);
}

namespace {
constexpr const char* kMaterialFolder = "data/configs/materials";

bool is_file(const std::string& path) {
    // The error_code overloads make a missing or unreadable path count as no file instead of
    // throwing.
    std::error_code error;
    return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}
}  // namespace

bool ConfigLoader::is_preset_name(const std::string& material) {
    // "cotton" is a preset name; "cotton.json", "a/cotton", ".." and the empty string are not.
    if (material.empty() || material == "." || material == "..") return false;
    if (material.find_first_of("/\\") != std::string::npos) return false;
    return !std::filesystem::path(material).has_extension();
}

std::string ConfigLoader::resolve_material(const std::string& material, const std::string& referring_file) {
    const std::string found = Vornu::resolve_path(material, referring_file);
    // A path that resolves to a file wins, and anything not shaped like a bare name is returned
    // resolved even when no file is there.
    if (is_file(found) || !is_preset_name(material)) return found;
    // "silk" becomes data/configs/materials/silk.json, resolved against the referring file.
    const std::string preset = std::string(kMaterialFolder) + "/" + material + ".json";
    const std::string found_preset = Vornu::resolve_path(preset, referring_file);
    // When neither exists, the bare name is returned as written, so a later open error shows what
    // the user typed.
    return is_file(found_preset) ? found_preset : material;
}

std::vector<std::string> ConfigLoader::material_presets(const std::string& referring_file) {
    // The set drops names found in more than one folder and sorts the result.
    std::set<std::string> names;
    for (const std::string& folder : resolve_folders(kMaterialFolder, referring_file)) {
        std::error_code error;
        // With the error_code form, a missing or unreadable folder yields no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::filesystem::path& path = entry.path();
            // is_file keeps out directories whose names end in .json.
            if (path.extension() == ".json" && is_file(path.string())) names.insert(path.stem().string());
        }
    }
    return {names.begin(), names.end()};
}

void ConfigLoader::load_material(const std::string& filepath, ClothMaterial& material) {
    parse_material(read_document(filepath), material, JsonPlace(filepath));
}

void ConfigLoader::load_physics(const std::string& filepath, Solver& solver, World& world) {
    parse_physics(read_document(filepath), solver, world, JsonPlace(filepath));
}

json ConfigLoader::material_to_json(const ClothMaterial& material) {
    // Physical presets omit "compliance", which reads back as defaults; compliance presets omit
    // "model", whose absence selects the compliance parser on reload.
    if (material.is_physical()) {
        return {{"model", "physical"},
                {"density", material.density},
                {"stretch_stiffness", material.stretch_stiffness},
                {"shear_stiffness", material.shear_stiffness},
                {"bending_rigidity", material.bending_rigidity},
                {"damping", material.damping}};
    }
    return {{"density", material.density},
            {"compliance",
             {{"structural", material.structural_compliance},
              {"shear", material.shear_compliance},
              {"bending", material.bending_compliance}}}};
}

json ConfigLoader::physics_to_json(const Solver& solver, const World& world) {
    json physics = {{"substeps", solver.get_substeps()},
                    {"iterations", solver.get_iterations()},
                    {"gravity", vec3_to_json(world.get_gravity())},
                    {"collision", {{"thickness", world.get_thickness()}}},
                    {"environment",
                     {{"wind", vec3_to_json(world.get_wind())}, {"air_density", world.get_air_density()}}}};
    // "solver" is written only when it differs from the default, which is what an absent key reads
    // back as.
    if (solver.get_method() != solver_defaults::kMethod) physics["solver"] = solver.get_method();
    return physics;
}

void ConfigLoader::save_material(const std::string& filepath, const ClothMaterial& material,
                                 const std::string& name) {
    json document = material_to_json(material);
    // The parsers here never read "version"; "type" lets check_kind accept the file on reload.
    document["version"] = "2.0";
    document["type"] = "material";
    document["name"] = name;
    write_document(filepath, document);
}

void ConfigLoader::save_physics(const std::string& filepath, const Solver& solver, const World& world,
                                const std::string& name) {
    json document = physics_to_json(solver, world);
    document["version"] = "2.0";
    document["type"] = "physics";
    document["name"] = name;
    write_document(filepath, document);
}

}  // namespace Vornu
