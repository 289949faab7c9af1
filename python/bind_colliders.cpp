// The collider base and the four shapes. The rotation reaches Python as the four numbers
// (x, y, z, w), the form World.move_collider takes.
#include <array>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "python/registration.h"
#include "scene/capsule_collider.h"
#include "scene/mesh_collider.h"
#include "scene/plane_collider.h"
#include "scene/sphere_collider.h"

namespace Vornu::bind {

namespace {

// Turns each (a, b, c) index triple into a Triangle, keeping the input order, and hands the
// vertices and triangles to MeshCollider unchanged. No index is checked here. Returning a
// shared_ptr matches the class's holder type, so pybind11 can use this function as a constructor
// through py::init.
std::shared_ptr<MeshCollider> mesh_from_arrays(const std::vector<Vector3>& vertices,
                                               const std::vector<std::array<int, 3>>& corners, double friction) {
    std::vector<Triangle> triangles;
    triangles.reserve(corners.size());
    for (const auto& t : corners) triangles.push_back({t[0], t[1], t[2]});
    return std::make_shared<MeshCollider>(vertices, triangles, friction);
}

// Three indices per triangle, in order: the flat form Cloth.get_triangles returns.
std::vector<int> flattened_triangles(const MeshCollider& collider) {
    // The output holds three entries per triangle, in order. For example, triangles (0, 1, 2) and
    // (2, 1, 3) give [0, 1, 2, 2, 1, 3]. An empty mesh gives an empty list.
    std::vector<int> flat;
    flat.reserve(collider.get_triangles().size() * 3);
    for (const Triangle& t : collider.get_triangles()) {
        flat.push_back(t.a);
        flat.push_back(t.b);
        flat.push_back(t.c);
    }
    return flat;
}

}  // namespace

// Colliders use a shared_ptr holder because the solver, the attachment constraints and the scene
// all keep the same collider object alive. No constructor is bound, so Python cannot create a bare
// Collider and gets one only through a subclass. The quaternion is turned into (x, y, z, w) order
// in the lambda.
void register_collider(py::module_& m) {
    py::class_<Collider, std::shared_ptr<Collider>>(
        m, "Collider", "A shape the cloth cannot enter: it pushes particles out, with friction, at every substep.")
        .def("get_friction", &Collider::get_friction, "Returns the friction coefficient.")
        .def("set_friction", &Collider::set_friction, "Sets the friction coefficient.", py::arg("friction"))
        .def("get_name", &Collider::get_name, "Returns the collider's name.")
        .def("set_name", &Collider::set_name, "Sets the collider's name.", py::arg("name"))
        .def("get_position", &Collider::get_position, "Returns the position of its pose in m.")
        .def("get_rotation", [](const Collider& c) { return xyzw_from_quaternion(c.get_rotation()); },
             "Returns the rotation of its pose as a unit quaternion (x, y, z, w).");
}

// Every subclass names Collider as its base, so any shape can be passed where a Collider is
// expected. pybind11 needs the base type registered before this runs, so register_collider must be
// called first.
void register_plane_collider(py::module_& m) {
    py::class_<PlaneCollider, Collider, std::shared_ptr<PlaneCollider>>(
        m, "PlaneCollider", "An infinite plane: particles stay on the side its normal points to.")
        .def(py::init<const Vector3&, const Vector3&, double>(),
             "A plane through origin (m) with the given normal and friction.", py::arg("origin"), py::arg("normal"),
             py::arg("friction"))
        .def("get_origin", &PlaneCollider::get_origin, "Returns a point of the plane in m.")
        .def("get_normal", &PlaneCollider::get_normal, "Returns the plane's normal.");
}

// The constructor's arguments are centre, radius and friction, in that order. This differs from
// the capsule, whose radius comes first.
void register_sphere_collider(py::module_& m) {
    py::class_<SphereCollider, Collider, std::shared_ptr<SphereCollider>>(m, "SphereCollider", "A solid sphere.")
        .def(py::init<const Vector3&, double, double>(), "A sphere of the given centre and radius (m) and friction.",
             py::arg("center"), py::arg("radius"), py::arg("friction"))
        .def("get_center", &SphereCollider::get_center, "Returns the centre in m.")
        .def("get_radius", &SphereCollider::get_radius, "Returns the radius in m.");
}

// The capsule constructor takes the radius before the segment's two ends, so Python callers must
// pass them in that order or use keywords.
void register_capsule_collider(py::module_& m) {
    py::class_<CapsuleCollider, Collider, std::shared_ptr<CapsuleCollider>>(
        m, "CapsuleCollider", "A solid capsule: the points within a radius of a segment.")
        .def(py::init<double, const Vector3&, const Vector3&, double>(),
             "A capsule of the given radius (m) around the segment start-end (m), with friction.", py::arg("radius"),
             py::arg("start"), py::arg("end"), py::arg("friction"))
        .def("get_start", &CapsuleCollider::get_start, "Returns the segment's first end in m.")
        .def("get_end", &CapsuleCollider::get_end, "Returns the segment's second end in m.")
        .def("get_radius", &CapsuleCollider::get_radius, "Returns the radius in m.");
}

// There are two constructors, and pybind11 tries them in the order listed. A str first argument
// reads an OBJ file; otherwise it falls through to mesh_from_arrays. The scale default is wrapped
// in Vector3 so the stored default is a plain vector rather than an Eigen expression.
// get_triangles is bound to a free function whose first parameter acts as self.
void register_mesh_collider(py::module_& m) {
    py::class_<MeshCollider, Collider, std::shared_ptr<MeshCollider>>(
        m, "MeshCollider", "A triangle mesh the cloth keeps out of, searched through a bounding-volume hierarchy.")
        .def(py::init<const std::string&, double, const Vector3&>(),
             "The mesh of an OBJ file (m), its vertices scaled per axis by scale, with friction; RuntimeError when "
             "it cannot be read.",
             py::arg("mesh_path"), py::arg("friction"), py::arg("scale") = Vector3(Vector3::Ones()))
        .def(py::init(&mesh_from_arrays), "The mesh of the given vertices (m) and triangles, with friction.",
             py::arg("vertices"), py::arg("triangles"), py::arg("friction"))
        .def("get_mesh_path", &MeshCollider::get_mesh_path, "Returns the OBJ path it was read from (\"\": none).")
        .def("get_world_vertices", &MeshCollider::get_world_vertices,
             "Returns the vertices in their current pose, in m, as a list.")
        .def("get_triangles", &flattened_triangles,
             "Returns the triangles' vertex indices in input order, flat (a, b, c, a, b, c, ...), as a list.")
        .def("get_scale", &MeshCollider::get_scale,
             "Returns the factors (x, y, z) the OBJ file's vertices were scaled by; ones for a mesh given as "
             "vertices.");
}

}  // namespace Vornu::bind
