// The cloth records, the forces, the cloth builder and the cloth. Records with a Python
// constructor but no engine constructor (Triangle, AeroFace) are built from their three
// indices here; everything else forwards to one engine operation.
#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <limits>

#include "core/force.h"
#include "core/solver.h"
#include "core/triangle.h"
#include "python/numpy_arrays.h"
#include "python/pickling.h"
#include "python/registration.h"
#include "scene/aero_face.h"
#include "scene/aerodynamic_force.h"
#include "scene/cloth.h"
#include "scene/cloth_material.h"
#include "scene/cloth_mesh.h"
#include "scene/gravity_force.h"
#include "scene/message_text.h"
#include "scene/pin.h"

namespace Vornu::bind {

namespace {

// Triangle and AeroFace share their Python form: three indices, read-write.
template <typename Face>
void register_face(py::module_& m, const char* name, const char* doc) {
    py::class_<Face>(m, name, doc)
        .def(py::init([](int a, int b, int c) { return Face{a, b, c}; }), "A face of the three particles a, b, c.",
             py::arg("a"), py::arg("b"), py::arg("c"))
        .def_readwrite("a", &Face::a, "The first corner's global particle index.")
        .def_readwrite("b", &Face::b, "The second corner's global particle index.")
        .def_readwrite("c", &Face::c, "The third corner's global particle index.")
        .def(py::pickle([](const Face& f) { return py::make_tuple(f.a, f.b, f.c); },
                        [name](const py::tuple& state) {
                            check_state(state, 3, name);
                            return Face{state[0].cast<int>(), state[1].cast<int>(), state[2].cast<int>()};
                        }));
}

// The material model by its scene-file name: "compliance" (no "model" key) or "physical".
std::string model_name(const ClothMaterial& material) { return material.is_physical() ? "physical" : "compliance"; }

void set_model(ClothMaterial& material, const std::string& name) {
    if (name == "physical") {
        material.model = FabricModel::PHYSICAL;
    } else if (name == "compliance") {
        material.model = FabricModel::COMPLIANCE;
    } else {
        throw py::value_error("unknown material model \"" + elide_middle(name) + "\": \"compliance\" or \"physical\"");
    }
}

// Every figure of both models, the model by its name; the material comes back as it was,
// checked or not.
py::tuple material_state(const ClothMaterial& m) {
    return py::make_tuple(m.density, m.structural_compliance, m.shear_compliance, m.bending_compliance, model_name(m),
                          m.stretch_stiffness, m.shear_stiffness, m.bending_rigidity, m.damping);
}

ClothMaterial material_from_state(const py::tuple& state) {
    check_state(state, 9, "ClothMaterial");
    ClothMaterial m(state[0].cast<double>(), state[1].cast<double>(), state[2].cast<double>(), state[3].cast<double>());
    set_model(m, state[4].cast<std::string>());
    m.stretch_stiffness = state[5].cast<double>();
    m.shear_stiffness = state[6].cast<double>();
    m.bending_rigidity = state[7].cast<double>();
    m.damping = state[8].cast<double>();
    return m;
}

std::shared_ptr<ClothMaterial> physical_material(double density, double stretch_stiffness, double shear_stiffness,
                                                 double bending_rigidity, double damping) {
    auto material = std::make_shared<ClothMaterial>();
    material->model = FabricModel::PHYSICAL;
    material->density = density;
    material->stretch_stiffness = stretch_stiffness;
    material->shear_stiffness = shear_stiffness;
    material->bending_rigidity = bending_rigidity;
    material->damping = damping;
    check_material(*material);
    return material;
}

std::vector<int> flattened_triangles(const Cloth& cloth) {
    std::vector<int> flat;
    flat.reserve(cloth.get_triangles_native().size() * 3);
    for (const Triangle& t : cloth.get_triangles_native()) {
        flat.push_back(t.a);
        flat.push_back(t.b);
        flat.push_back(t.c);
    }
    return flat;
}

// The cloth's lists as int32 arrays: its particles (N,), its triangles and aerodynamic faces
// (M, 3), one row per face.
py::array_t<std::int32_t> particle_indices_array(const Cloth& cloth) { return index_array(cloth.get_particle_indices()); }

py::array_t<std::int32_t> triangles_array(const Cloth& cloth) { return index_rows(flattened_triangles(cloth), 3); }

py::array_t<std::int32_t> aerofaces_array(const Cloth& cloth) {
    std::vector<int> flat;
    flat.reserve(3 * cloth.get_aerofaces().size());
    for (const AeroFace& f : cloth.get_aerofaces()) flat.insert(flat.end(), {f.a, f.b, f.c});
    return index_rows(flat, 3);
}

using CornerRows = py::array_t<long long, py::array::forcecast | py::array::c_style>;

// The layout's values as (K, 2) float64 and its corners as (M, 3) int32, one row per triangle.
py::array_t<double> uvs_of(const Cloth& cloth) { return uv_rows(cloth.get_uv_layout().values); }

py::array_t<std::int32_t> uv_indices_of(const Cloth& cloth) { return index_rows(cloth.get_uv_layout().corners, 3); }

void set_uvs_of(Cloth& cloth, const FloatRows& uvs, const CornerRows& uv_indices) {
    UVLayout layout;
    layout.values = uvs_from(uvs, -1, "uvs");
    check_shape(uv_indices, static_cast<py::ssize_t>(cloth.get_triangles_native().size()), 3, "uv_indices");
    const long long* corners = uv_indices.data();
    for (py::ssize_t k = 0; k < uv_indices.size(); ++k) {
        // Past the int range, an index could only wrap into a wrong one.
        if (corners[k] < std::numeric_limits<int>::min() || corners[k] > std::numeric_limits<int>::max()) {
            throw py::value_error("texture coordinate index " + std::to_string(corners[k]) + " (corner " +
                                  std::to_string(k) + ") is out of range for " +
                                  std::to_string(layout.values.size()) + " texture coordinates");
        }
        layout.corners.push_back(static_cast<int>(corners[k]));
    }
    cloth.set_uv_layout(std::move(layout));
}

}  // namespace

void register_triangle(py::module_& m) {
    register_face<Triangle>(m, "Triangle",
                            "A triangle of a cloth: three global particle indices, in the order that gives its front "
                            "side by the right-hand rule.");
}

// Convertible to int (so a member equals its value) but not arithmetic: no ordering.
void register_pin_mode(py::module_& m) {
    py::enum_<PinMode>(m, "PinMode", "Which particles the host pins by a cloth's pin settings.")
        .value("TOP_CORNERS", PinMode::TOP_CORNERS, "The two ends of the cloth's top edge.")
        .value("BY_HEIGHT", PinMode::BY_HEIGHT, "Every particle within the threshold of the highest point.")
        .value("NONE", PinMode::NONE, "No particle.")
        .value("LEFT_EDGE", PinMode::LEFT_EDGE, "Every particle within the threshold of the lowest x.")
        .value("RIGHT_EDGE", PinMode::RIGHT_EDGE, "Every particle within the threshold of the highest x.")
        .value("INDICES", PinMode::INDICES, "The particles at the stored places in the cloth's particle list.")
        .value("GROUP", PinMode::GROUP,
               "The vertices of a mesh's vertex group, stored as places in the cloth's particle list with the "
               "group's name.");
}

void register_pin(py::module_& m) {
    py::class_<Pin>(m, "Pin",
                    "A cloth's pin settings: which particles the host pins (mode), how stiffly (compliance) and "
                    "within what distance (threshold, m). The engine stores them and pins nothing itself.")
        .def(py::init<PinMode, double, double>(), "Pin settings of the given mode, compliance and threshold (m).",
             py::arg("mode"), py::arg("compliance"), py::arg("threshold"))
        .def("get_pin_mode", [](const Pin& pin) { return pin.mode; }, "Returns the pin mode.")
        .def("get_compliance", [](const Pin& pin) { return pin.compliance; },
             "Returns the pins' compliance (inverse stiffness; 0 holds rigidly).")
        .def("get_threshold", [](const Pin& pin) { return pin.threshold; },
             "Returns the selection distance in m (BY_HEIGHT, LEFT_EDGE, RIGHT_EDGE).")
        .def("set_mode", [](Pin& pin, PinMode mode) { pin.mode = mode; }, "Sets the pin mode.", py::arg("pin_mode"))
        .def("set_compliance", [](Pin& pin, double compliance) { pin.compliance = compliance; },
             "Sets the pins' compliance (inverse stiffness).", py::arg("compliance"))
        .def("set_threshold", [](Pin& pin, double threshold) { pin.threshold = threshold; },
             "Sets the selection distance in m.", py::arg("threshold"))
        .def("get_indices", [](const Pin& pin) { return pin.indices; },
             "Returns the pinned places in the cloth's particle list (INDICES, GROUP): a grid's row-major index, "
             "a mesh's OBJ vertex.")
        .def("set_indices", [](Pin& pin, std::vector<int> indices) { pin.indices = std::move(indices); },
             "Sets the pinned places in the cloth's particle list.", py::arg("indices"))
        .def("get_group", [](const Pin& pin) { return pin.group; },
             "Returns the name of the vertex group the places come from (GROUP); \"\" otherwise.")
        .def("set_group", [](Pin& pin, const std::string& group) { pin.group = group; },
             "Sets the name of the vertex group the places come from.", py::arg("group"))
        .def(py::pickle(
            [](const Pin& pin) {
                return py::make_tuple(pin.mode, pin.compliance, pin.threshold, pin.indices, pin.group);
            },
            [](const py::tuple& state) {
                check_state(state, 5, "Pin");
                Pin pin(state[0].cast<PinMode>(), state[1].cast<double>(), state[2].cast<double>());
                pin.indices = state[3].cast<std::vector<int>>();
                pin.group = state[4].cast<std::string>();
                return pin;
            }));
}

void register_cloth_material(py::module_& m) {
    py::class_<ClothMaterial, std::shared_ptr<ClothMaterial>>(
        m, "ClothMaterial",
        "What a cloth is built from, shared by handle. The compliance model takes the density and three "
        "compliances as they are; the physical model derives masses and stiffnesses from SI figures.")
        .def(py::init<double, double, double, double>(),
             "A compliance-model material: density (kg/m^2) and the stretch, shear and bending compliances.",
             py::arg("density"), py::arg("structural"), py::arg("shear"), py::arg("bending"))
        .def_readwrite("density", &ClothMaterial::density, "Area density in kg/m^2.")
        .def_readwrite("structural_compliance", &ClothMaterial::structural_compliance,
                       "Compliance (inverse stiffness) of the stretch constraints, compliance model.")
        .def_readwrite("shear_compliance", &ClothMaterial::shear_compliance,
                       "Compliance of the grid's diagonal constraints, compliance model.")
        .def_readwrite("bending_compliance", &ClothMaterial::bending_compliance,
                       "Compliance of the bending constraints, compliance model.")
        // The physical fabric model, in SI units (kg/m^2, N/m, N m, 1/s); see ClothMaterial.
        .def_static("physical", &physical_material,
                    "Returns a physical-model material: density (kg/m^2), stretch and shear stiffness (N/m), "
                    "bending rigidity (N m) and damping rate (1/s); ValueError for figures it cannot build with.",
                    py::arg("density"), py::arg("stretch_stiffness"), py::arg("shear_stiffness"),
                    py::arg("bending_rigidity"), py::arg("damping") = 0.0)
        .def_property("model", &model_name, &set_model, "The fabric model: \"compliance\" or \"physical\".")
        .def_readwrite("stretch_stiffness", &ClothMaterial::stretch_stiffness,
                       "Tensile stiffness per unit width in N/m, physical model.")
        .def_readwrite("shear_stiffness", &ClothMaterial::shear_stiffness,
                       "In-plane shear stiffness per unit width in N/m, physical model.")
        .def_readwrite("bending_rigidity", &ClothMaterial::bending_rigidity,
                       "Flexural rigidity per unit width in N m, physical model.")
        .def_readwrite("damping", &ClothMaterial::damping, "Velocity damping rate in 1/s, physical model.")
        .def(py::pickle(&material_state, &material_from_state));
}

void register_aero_face(py::module_& m) {
    register_face<AeroFace>(m, "AeroFace", "A face the wind acts on: three global particle indices.");
}

void register_force(py::module_& m) {
    py::class_<Force, std::shared_ptr<Force>>(m, "Force",
                                              "A force the solver applies to the particles at every substep.");
}

void register_gravity_force(py::module_& m) {
    py::class_<GravityForce, Force, std::shared_ptr<GravityForce>>(
        m, "GravityForce", "Uniform gravity: every movable particle accelerates by the gravity vector (m/s^2).")
        .def(py::init<const Vector3&>(), "Gravity of the given acceleration in m/s^2.", py::arg("gravity"))
        .def("set_gravity", &GravityForce::set_gravity, "Sets the acceleration in m/s^2.", py::arg("gravity"))
        .def("get_gravity", &GravityForce::get_gravity, "Returns the acceleration in m/s^2.");
}

void register_aerodynamic_force(py::module_& m) {
    py::class_<AerodynamicForce, Force, std::shared_ptr<AerodynamicForce>>(
        m, "AerodynamicForce", "Wind on a set of faces: drag and lift from the air's velocity relative to each face.")
        .def(py::init<const std::vector<AeroFace>&, const Vector3&, double>(),
             "Wind of the given velocity (m/s) and air density (kg/m^3) on the given faces.", py::arg("faces"),
             py::arg("wind_velocity"), py::arg("air_density"));
}

void register_cloth_mesh(py::module_& m) {
    const Vector3 no_translation = Vector3::Zero();
    const Vector4 no_rotation(0.0, 0.0, 0.0, 1.0);
    py::class_<ClothMesh, std::shared_ptr<ClothMesh>>(
        m, "ClothMesh", "Builds cloths into a solver: particles, constraints, masses, faces and texture coordinates.")
        .def(py::init<>(), "A builder; it holds nothing.")
        .def("init_grid", &ClothMesh::init_grid,
             "Builds a rows x cols grid of the given spacing (m) into the cloth: columns along x, rows along y, "
             "then rotated (x, y, z, w) and translated (m). Texture u runs along the columns, v along the rows.",
             py::arg("rows"), py::arg("cols"), py::arg("spacing"), py::arg("out_cloth").none(false),
             py::arg("solver").none(false), py::arg("translation") = no_translation,
             py::arg("rotation") = no_rotation)
        .def("build_from_mesh", &ClothMesh::build_from_mesh,
             "Builds a triangle mesh (positions in m, three indices per triangle) into the cloth, rotated and "
             "translated; IndexError for an index that is no position. The cloth gets no texture coordinates.",
             py::arg("positions"), py::arg("indices"), py::arg("out_cloth").none(false),
             py::arg("solver").none(false), py::arg("mesh_path"), py::arg("translation") = no_translation,
             py::arg("rotation") = no_rotation);
}

void register_cloth(py::module_& m) {
    py::class_<Cloth, std::shared_ptr<Cloth>>(
        m, "Cloth",
        "One piece of fabric: which solver particles are its own, its triangles, aerodynamic faces and texture "
        "coordinates, its material, how it was built and its pin settings.")
        .def(py::init<const std::string&, std::shared_ptr<ClothMaterial>>(),
             "An empty cloth of the given name and material; a builder fills it.", py::arg("name"),
             py::arg("material").none(false))
        .def("get_name", &Cloth::get_name, "Returns the cloth's name.")
        .def("get_particle_id", &Cloth::get_particle_id,
             "Returns the global particle index of a grid's row and column; IndexError outside the grid.",
             py::arg("row"), py::arg("col"))
        .def("get_material", &Cloth::get_material, "Returns the material itself (shared, not a copy).")
        .def("set_material", &Cloth::set_material, "Sets the material the next build uses.",
             py::arg("material").none(false))
        .def("is_closed", &Cloth::is_closed, "Returns whether every edge is shared by exactly two triangles.")
        .def("get_rest_volume", &Cloth::get_rest_volume, "Returns the stored rest volume in m^3 (inf: none).")
        .def("get_pin", &Cloth::get_pin, "Returns a copy of the pin settings.")
        .def("set_pin", &Cloth::set_pin, "Stores a copy of the pin settings; the host applies them.", py::arg("pin"))
        .def("set_rest_volume", &Cloth::set_rest_volume, "Stores a rest volume in m^3.", py::arg("rest_volume"))
        .def("get_particle_indices", &Cloth::get_particle_indices,
             "Returns the global indices of the cloth's particles, as a list.")
        .def("get_aerofaces", &Cloth::get_aerofaces, "Returns copies of the aerodynamic faces, as a list.")
        .def("get_triangles", &flattened_triangles, "Returns the triangles' global indices, three per triangle.")
        .def("get_triangles_native", &Cloth::get_triangles_native, "Returns copies of the triangles, as a list.")
        .def("get_rows", &Cloth::get_rows, "Returns a grid's row count (0 for a mesh).")
        .def("get_cols", &Cloth::get_cols, "Returns a grid's column count (0 for a mesh).")
        .def("get_uvs", &uvs_of, "Returns the texture coordinates (u, v) as a (K, 2) float64 array; (0, 2) for none.")
        .def("get_uv_indices", &uv_indices_of,
             "Returns, per triangle, the index of each corner's texture coordinate: an (M, 3) int32 array.")
        .def("set_uvs", &set_uvs_of,
             "Sets the texture coordinates: (K, 2) values and an (M, 3) index per triangle corner; empty arrays "
             "remove them. ValueError for shapes or indices that do not fit.",
             py::arg("uvs"), py::arg("uv_indices"))
        .def("get_particle_indices_array", &particle_indices_array,
             "Returns the global indices of the cloth's particles as an (N,) int32 array.")
        .def("get_triangles_array", &triangles_array,
             "Returns the triangles' global particle indices as an (M, 3) int32 array.")
        .def("get_aerofaces_array", &aerofaces_array,
             "Returns the aerodynamic faces' global particle indices as an (M, 3) int32 array.")
        .def("get_vertex_groups", &Cloth::get_vertex_groups,
             "Returns a mesh cloth's vertex groups as its scene's OBJ names them: a dict of each \"g\" or \"o\" "
             "name to the OBJ vertices of its faces, ascending (places in the cloth's particle list); empty for a "
             "grid or a cloth built by hand.")
        .def("get_scale", &Cloth::get_scale,
             "Returns the factors (x, y, z) a mesh's vertices were scaled by before the rotation and translation.");
}

}  // namespace Vornu::bind
