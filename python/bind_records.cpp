// The summary records the loaders return. Python receives them and cannot create them; every
// attribute is read-only, and a list attribute's elements refer into their parent record.
// They pickle (and copy) with every field, those not bound as attributes included.
#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "io/scene_header.h"
#include "io/state_info.h"
#include "python/pickling.h"
#include "python/registration.h"

namespace Vornu::bind {

void register_fabric_info(py::module_& m) {
    using Info = SceneHeader::FabricInfo;
    py::class_<Info>(m, "FabricInfo", "One fabric of a scene file's summary (SceneLoader.get_scene_header).")
        .def_readonly("name", &Info::name, "The fabric's name.")
        .def_readonly("type", &Info::type, "\"grid\" or \"mesh\".")
        .def_readonly("rows", &Info::rows, "A grid's row count (0 for a mesh).")
        .def_readonly("cols", &Info::cols, "A grid's column count (0 for a mesh).")
        .def_readonly("spacing", &Info::spacing, "A grid's particle spacing in m (0 for a mesh).")
        .def_readonly("source", &Info::source, "A mesh's OBJ file stem.")
        .def_readonly("material", &Info::material,
                      "The material preset's stem, \"custom_material\" or \"default_material\".")
        .def_readonly("pin_mode", &Info::pin_mode, "The pin mode as the file writes it (\"none\" without pins).")
        .def(py::pickle(
            [](const Info& f) {
                return py::make_tuple(f.name, f.type, f.rows, f.cols, f.spacing, f.translation, f.rotation, f.source,
                                      f.material, f.pin_mode);
            },
            [](const py::tuple& state) {
                check_state(state, 10, "FabricInfo");
                Info f;
                f.name = state[0].cast<std::string>();
                f.type = state[1].cast<std::string>();
                f.rows = state[2].cast<std::int32_t>();
                f.cols = state[3].cast<std::int32_t>();
                f.spacing = state[4].cast<float>();
                f.translation = state[5].cast<Vector3>();
                f.rotation = state[6].cast<Vector4>();
                f.source = state[7].cast<std::string>();
                f.material = state[8].cast<std::string>();
                f.pin_mode = state[9].cast<std::string>();
                return f;
            }));
}

void register_collider_info(py::module_& m) {
    using Info = SceneHeader::ColliderInfo;
    py::class_<Info>(m, "ColliderInfo", "One collider of a scene file's summary (SceneLoader.get_scene_header).")
        .def_readonly("name", &Info::name, "The collider's name.")
        .def_readonly("type", &Info::type, "Its kind: plane, sphere, capsule or mesh.")
        .def_readonly("summary", &Info::summary, "One line of its shape, numbers with two decimals.")
        .def(py::pickle([](const Info& c) { return py::make_tuple(c.name, c.type, c.summary); },
                        [](const py::tuple& state) {
                            check_state(state, 3, "ColliderInfo");
                            return Info{state[0].cast<std::string>(), state[1].cast<std::string>(),
                                        state[2].cast<std::string>()};
                        }));
}

void register_scene_header(py::module_& m) {
    py::class_<SceneHeader>(m, "SceneHeader", "A scene file's summary, read without building anything.")
        .def_readonly("version", &SceneHeader::version, "The file's version number.")
        .def_readonly("name", &SceneHeader::name, "The scene's name.")
        .def_readonly("physics_preset", &SceneHeader::physics_preset,
                      "The physics preset's path, \"custom\" for inline physics or \"default\" for none.")
        .def_readonly("fabrics", &SceneHeader::fabrics, "The fabrics' summaries, in file order.")
        .def_readonly("colliders", &SceneHeader::colliders, "The colliders' summaries, in file order.")
        .def(py::pickle(
            [](const SceneHeader& h) {
                return py::make_tuple(h.version, h.name, h.physics_preset, h.fabrics, h.colliders);
            },
            [](const py::tuple& state) {
                check_state(state, 5, "SceneHeader");
                SceneHeader h;
                h.version = state[0].cast<float>();
                h.name = state[1].cast<std::string>();
                h.physics_preset = state[2].cast<std::string>();
                h.fabrics = state[3].cast<std::vector<SceneHeader::FabricInfo>>();
                h.colliders = state[4].cast<std::vector<SceneHeader::ColliderInfo>>();
                return h;
            }));
}

void register_state_info(py::module_& m) {
    py::class_<StateInfo>(m, "StateInfo", "A state snapshot's header (StateSerializer.get_state_info).")
        .def_readonly("version", &StateInfo::version, "The snapshot format's version.")
        .def_readonly("frame", &StateInfo::frame, "The solver's frame count when saved.")
        .def_readonly("timestamp", &StateInfo::timestamp, "The solver's simulated time when saved, in s.")
        .def_readonly("particle_count", &StateInfo::particle_count, "The number of particles saved.")
        .def(py::pickle(
            [](const StateInfo& i) { return py::make_tuple(i.version, i.frame, i.timestamp, i.particle_count); },
            [](const py::tuple& state) {
                check_state(state, 4, "StateInfo");
                return StateInfo{state[0].cast<std::uint8_t>(), state[1].cast<std::int32_t>(),
                                 state[2].cast<double>(), state[3].cast<std::uint32_t>()};
            }));
}

}  // namespace Vornu::bind
