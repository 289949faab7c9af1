// Module entry of _vornukit_core: the docstring and the registration of every bound type
// in its fixed order. A signature that mentions a type registered later shows the
// engine's type name, so the order is part of the interface.
#include "python/registration.h"

#ifdef VORNU_PROFILE
#include <pybind11/stl.h>

#include "core/phase_timer.h"

// Benchmark builds only: read and reset the solver's per-phase totals (milliseconds).
static void register_profile_functions(pybind11::module_& m) {
    m.def("_profile_times", [] {
        std::map<std::string, double> times;
        const auto& totals = Vornu::PhaseTimer::totals();
        for (std::size_t k = 0; k < totals.size(); ++k) times[Vornu::PhaseTimer::names[k]] = totals[k];
        return times;
    });
    m.def("_profile_reset", [] { Vornu::PhaseTimer::totals().fill(0.0); });
}
#endif

PYBIND11_MODULE(_vornukit_core, m) {
    using namespace Vornu::bind;
    m.attr("__doc__") = "Vornu: Professional XPBD Simulation Engine";
    locate_bundled_data();

    register_triangle(m);
    register_pin_mode(m);
    register_pin(m);
    register_cloth_material(m);
    register_aero_face(m);
    register_fabric_info(m);
    register_collider_info(m);
    register_scene_header(m);
    register_state_info(m);
    register_force(m);
    register_gravity_force(m);
    register_aerodynamic_force(m);
    register_particle(m);
    register_constraint(m);
    register_distance_constraint(m);
    register_bending_constraint(m);
    register_attachment_constraint(m);
    register_collider(m);
    register_plane_collider(m);
    register_sphere_collider(m);
    register_capsule_collider(m);
    register_mesh_collider(m);
    register_spatial_hash(m);
    register_world(m);
    register_solver(m);
    register_cloth_mesh(m);
    register_cloth(m);
    register_obj_loader(m);
    register_config_loader(m);
    register_scene_loader(m);
    register_scene_exporter(m);
    register_state_serializer(m);
    register_logger(m);
    register_alembic_exporter(m);
    register_obj_exporter(m);
    register_intersection_queries(m);
#ifdef VORNU_PROFILE
    register_profile_functions(m);
#endif
}
