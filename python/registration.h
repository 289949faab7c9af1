#pragma once
// One registration function per bound type (or per record), called by the module entry in
// the fixed registration order. Each binding area keeps its functions in its own source.
#include <pybind11/pybind11.h>

namespace Vornu::bind {

namespace py = pybind11;

// bind_cloth.cpp: records, forces, the builder and the cloth
void register_triangle(py::module_& m);
void register_pin_mode(py::module_& m);
void register_pin(py::module_& m);
void register_cloth_material(py::module_& m);
void register_aero_face(py::module_& m);
void register_force(py::module_& m);
void register_gravity_force(py::module_& m);
void register_aerodynamic_force(py::module_& m);
void register_cloth_mesh(py::module_& m);
void register_cloth(py::module_& m);

// bind_records.cpp: summary records returned by the loaders
void register_fabric_info(py::module_& m);
void register_collider_info(py::module_& m);
void register_scene_header(py::module_& m);
void register_state_info(py::module_& m);

// bind_core.cpp: particles, constraints, the spatial hash and the solver
void register_particle(py::module_& m);
void register_constraint(py::module_& m);
void register_distance_constraint(py::module_& m);
void register_bending_constraint(py::module_& m);
void register_attachment_constraint(py::module_& m);
void register_spatial_hash(py::module_& m);
void register_solver(py::module_& m);

// bind_colliders.cpp: the collider base and the four shapes
void register_collider(py::module_& m);
void register_plane_collider(py::module_& m);
void register_sphere_collider(py::module_& m);
void register_capsule_collider(py::module_& m);
void register_mesh_collider(py::module_& m);

// bind_world.cpp
void register_world(py::module_& m);

// bind_obj.cpp: OBJ reader and writer
void register_obj_loader(py::module_& m);
void register_obj_exporter(py::module_& m);

// bind_io.cpp: presets, scenes, snapshots and the logger
void register_config_loader(py::module_& m);
void register_scene_loader(py::module_& m);
void register_scene_exporter(py::module_& m);
void register_state_serializer(py::module_& m);
void register_logger(py::module_& m);

// bind_alembic.cpp
void register_alembic_exporter(py::module_& m);

// bind_intersections.cpp: module-level functions that find intersecting triangles
void register_intersection_queries(py::module_& m);

// bundled_data.cpp: where the engine finds its shipped presets and meshes; run at import,
// before any registration
void locate_bundled_data();

}  // namespace Vornu::bind
