// Static entry points of the preset, scene and snapshot readers and writers, and the logger.
// None of these classes has a Python constructor.
#include <pybind11/stl.h>

#include "core/solver.h"
#include "io/config_loader.h"
#include "io/logger.h"
#include "io/scene_exporter.h"
#include "io/scene_loader.h"
#include "io/state_serializer.h"
#include "python/registration.h"
#include "scene/cloth_material.h"
#include "scene/world.h"

namespace Vornu::bind {

void register_config_loader(py::module_& m) {
    py::class_<ConfigLoader>(m, "ConfigLoader", "Material and physics preset files (JSON), read and written.")
        .def_static("load_material", &ConfigLoader::load_material,
                    "Reads a material preset file into the material.", py::arg("filepath"),
                    py::arg("material").none(false))
        .def_static("load_physics", &ConfigLoader::load_physics,
                    "Reads a physics preset file into the solver (substeps, iterations) and the world's settings.",
                    py::arg("filepath"), py::arg("solver").none(false), py::arg("world").none(false))
        .def_static("save_material", &ConfigLoader::save_material, "Writes the material as a named preset file.",
                    py::arg("filepath"), py::arg("material").none(false), py::arg("name"))
        .def_static("save_physics", &ConfigLoader::save_physics,
                    "Writes the solver's and world's settings as a named physics preset file.", py::arg("filepath"),
                    py::arg("solver").none(false), py::arg("world").none(false), py::arg("name"))
        .def_static("resolve_path", &ConfigLoader::resolve_path,
                    "Returns the file a scene opens for a path it names: as written, next to the referring file, "
                    "or among the bundled presets and meshes.",
                    py::arg("path"), py::arg("referring_file"))
        .def_static("resolve_material", &ConfigLoader::resolve_material,
                    "Returns the file a scene opens for a fabric's \"material\" string: a path as resolve_path "
                    "finds it or, for a bare name (\"silk\") that names no file, the preset "
                    "data/configs/materials/<name>.json found the same way; the string itself when neither exists.",
                    py::arg("material"), py::arg("referring_file"))
        .def_static("is_preset_name", &ConfigLoader::is_preset_name,
                    "Returns whether a \"material\" string is a bare name (no folder, no extension), which may "
                    "name a preset.",
                    py::arg("material"))
        .def_static("material_presets", &ConfigLoader::material_presets,
                    "Returns the sorted names of the material presets a bare name reaches from the referring file.",
                    py::arg("referring_file"));
}

void register_scene_loader(py::module_& m) {
    py::class_<SceneLoader>(m, "SceneLoader", "Scene files (JSON): built into a solver and world, or summarised.")
        .def_static("load_scene", &SceneLoader::load_scene,
                    "Builds the scene file into the solver and world: physics, cloths and colliders, added to what "
                    "they hold. It adds neither gravity nor pins: vornukit.load_scene adds them as the command "
                    "line does.",
                    py::arg("filepath"), py::arg("solver").none(false), py::arg("world").none(false))
        .def_static("get_scene_header", &SceneLoader::get_scene_header,
                    "Returns the scene file's summary (a SceneHeader) without building anything.",
                    py::arg("filepath"));
}

void register_scene_exporter(py::module_& m) {
    py::class_<SceneExporter>(m, "SceneExporter", "Writes a world and solver's set-up as a scene file.")
        .def_static("save_scene", &SceneExporter::save_scene,
                    "Writes how each cloth was built, its material and pins, the physics and the colliders as a "
                    "named scene file (not where the particles are now).",
                    py::arg("filepath"), py::arg("name"), py::arg("solver").none(false),
                    py::arg("world").none(false));
}

void register_state_serializer(py::module_& m) {
    py::class_<StateSerializer>(m, "StateSerializer",
                                "State snapshots: the running state of a simulation in one checksummed file.")
        .def_static("load", &StateSerializer::load,
                    "Restores a snapshot into a solver and world that hold the same scene; returns False, with "
                    "one logged line, for a file that does not fit.",
                    py::arg("path"), py::arg("solver").none(false), py::arg("world").none(false))
        .def_static("save", &StateSerializer::save,
                    "Writes the particles, multipliers, frame, time, world settings and collider poses; returns "
                    "whether it succeeded.",
                    py::arg("path"), py::arg("solver").none(false), py::arg("world").none(false))
        .def_static("get_state_info", &StateSerializer::get_state_info,
                    "Returns a snapshot's header (a StateInfo) without loading it.", py::arg("path"));
}

void register_logger(py::module_& m) {
    py::class_<Logger>(m, "Logger", "The engine's message channel: one coloured, tagged line on standard output.")
        .def_static("info", &Logger::info, "Writes an information line.", py::arg("message"))
        .def_static("warn", &Logger::warn, "Writes a warning line.", py::arg("message"))
        .def_static("error", &Logger::error, "Writes an error line.", py::arg("message"));
}

}  // namespace Vornu::bind
