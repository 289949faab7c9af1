#include "io/config_loader.h"

#include <fstream>
#include <stdexcept>

#include "core/solver.h"
#include "io/checked_stream.h"
#include "io/file_defaults.h"
#include "io/json_numbers.h"
#include "io/path_resolver.h"
#include "scene/cloth_material.h"
#include "scene/world.h"

namespace Vornu {

using nlohmann::json;

Vector3 vec3_from_json(const json& j) {
    if (!j.is_array() || j.size() != 3) return Vector3::Zero();
    return Vector3(j[0].get<double>(), j[1].get<double>(), j[2].get<double>());
}

json vec3_to_json(const Vector3& v) { return json::array({v.x(), v.y(), v.z()}); }

namespace {
// A present "type" must name the expected kind; an absent one is accepted.
void check_kind(const json& j, const char* kind, const char* message) {
    if (j.contains("type") && j.at("type") != kind) throw std::invalid_argument(message);
}

void parse_compliances(const json& compliance, ClothMaterial& material) {
    material.structural_compliance = compliance.value("structural", file_defaults::kStructuralCompliance);
    material.shear_compliance = compliance.value("shear", file_defaults::kShearCompliance);
    material.bending_compliance = compliance.value("bending", file_defaults::kBendingCompliance);
}

// "model": "physical": density and the SI figures; the stiffnesses are required, damping is
// 0 when absent. "compliance" is optional (the builders do not use it under this model); its
// fields take their usual defaults when it is absent.
void parse_physical_material(const json& j, ClothMaterial& material) {
    const json& model = j.at("model");
    if (model != "physical") {
        throw std::invalid_argument("Unknown material model " + model.dump() + ": the only model is \"physical\"");
    }
    material.model = FabricModel::PHYSICAL;
    material.density = j.value("density", file_defaults::kDensity);
    material.stretch_stiffness = j.at("stretch_stiffness").get<double>();
    material.shear_stiffness = j.at("shear_stiffness").get<double>();
    material.bending_rigidity = j.at("bending_rigidity").get<double>();
    material.damping = j.value("damping", file_defaults::kDamping);
    parse_compliances(j.contains("compliance") ? j.at("compliance") : json::object(), material);
    check_physical_material(material);
}
}  // namespace

json ConfigLoader::read_document(const std::string& filepath) {
    // Read first: a path that opens but cannot be read (a directory) is not a file to parse.
    const auto text = read_whole_file<std::string>(filepath, "Could not open file: " + filepath);
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        throw std::runtime_error("Invalid JSON in " + filepath + ": " + e.what());
    }
}

void ConfigLoader::write_document(const std::string& filepath, const json& document) {
    std::ofstream out(filepath, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Could not open file: " + filepath);
    out << document.dump(4, ' ', false, json::error_handler_t::strict);
    close_checked(out, filepath);
}

void ConfigLoader::parse_material(const json& j, ClothMaterial& material) {
    check_kind(j, "material", "The given JSON is not a material preset.");
    if (j.is_object() && j.contains("model")) {
        parse_physical_material(j, material);
        return;
    }
    const json& compliance = j.at("compliance");
    material.model = FabricModel::COMPLIANCE;
    material.density = j.value("density", file_defaults::kDensity);
    parse_compliances(compliance, material);
}

void ConfigLoader::parse_physics(const json& j, Solver& solver, World& world) {
    check_kind(j, "physics", "The given JSON is not a physics preset.");
    solver.set_substeps(read_int(j, "substeps", file_defaults::kSubsteps));
    solver.set_iterations(read_int(j, "iterations", file_defaults::kIterations));
    if (j.contains("gravity")) world.set_gravity(vec3_from_json(j.at("gravity")));
    if (j.contains("collision")) world.set_thickness(j.at("collision").value("thickness", file_defaults::kThickness));
    if (j.contains("environment")) {
        const json& environment = j.at("environment");
        if (environment.contains("wind")) world.set_wind(vec3_from_json(environment.at("wind")));
        if (environment.contains("air_density")) {
            world.set_air_density(environment.at("air_density").get<double>());
        }
    }
}

std::string ConfigLoader::resolve_path(const std::string& path, const std::string& referring_file) {
    return Vornu::resolve_path(path, referring_file);
}

void ConfigLoader::load_material(const std::string& filepath, ClothMaterial& material) {
    parse_material(read_document(filepath), material);
}

void ConfigLoader::load_physics(const std::string& filepath, Solver& solver, World& world) {
    parse_physics(read_document(filepath), solver, world);
}

json ConfigLoader::material_to_json(const ClothMaterial& material) {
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
    return {{"substeps", solver.get_substeps()},
            {"iterations", solver.get_iterations()},
            {"gravity", vec3_to_json(world.get_gravity())},
            {"collision", {{"thickness", world.get_thickness()}}},
            {"environment",
             {{"wind", vec3_to_json(world.get_wind())}, {"air_density", world.get_air_density()}}}};
}

void ConfigLoader::save_material(const std::string& filepath, const ClothMaterial& material,
                                 const std::string& name) {
    json document = material_to_json(material);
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
