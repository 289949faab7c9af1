/*
 * Advances the cloth one frame with XPBD: prepare() regroups the constraint list only when the
 * layout no longer matches it and starts the self-contact frame, then the frame runs as equal
 * substeps. Each substep applies forces, refreshes row alphas, projects constraints along the
 * chosen route, then runs obstacles and self-contacts in that order. Layout, route, packed plans
 * and the cached alpha step persist between frames.
 */
#include "core/xpbd/xpbd_method.h"

#include <omp.h>

#include "core/constraint_store.h"
#include "core/particle_state.h"
#include "core/phase_timer.h"
#include "core/solver_world.h"
#include "core/xpbd/object_passes.h"
#include "core/xpbd/tile_plan.h"

namespace Vornu {

// Ungrouped lists keep list order and any object forces object groups; only one thread on a cloth
// large enough for TilePlan takes the tiled walk, every other case the team walk.
Route choose_route(bool grouped, bool has_objects, int threads, std::size_t particle_count) {
    if (!grouped) return Route::in_list_order;
    if (has_objects) return Route::object_groups;
    return threads == 1 && TilePlan::pays_for(particle_count) ? Route::packed_tiles : Route::packed_team;
}

void XpbdMethod::advance(const FrameContext& frame, double delta_time, const InterruptCheck& interrupt_check) {
    prepare(frame);
    // Example: delta_time 1/60 with 4 substeps gives h = 1/240.
    const double h = delta_time / static_cast<double>(frame.settings.substeps);
    for (int s = 0; s < frame.settings.substeps; ++s) {
        // The check runs between substeps, never before the first, so the first substep always
        // runs.
        if (s > 0 && interrupt_check) interrupt_check();
        substep(frame, h);
    }
}

// Groups the main list after a change to it (and chooses the route), and builds the frame's
// self-contact hash.
void XpbdMethod::prepare(const FrameContext& frame) {
    if (!layout.current_for(frame.constraints)) {
        VORNU_PHASE(coloring);
        layout.build(frame.constraints, static_cast<int>(frame.particles.size()));
        // Plans laid out for the old groups are dropped along with them.
        packed.drop_plans();
        route = choose_route(layout.has_groups(), !frame.constraints.objects().empty(), 0, frame.particles.size());
    }
    VORNU_PHASE(hash);
    self_contacts.begin_frame(frame.particles, frame.world.get_thickness());
}

void XpbdMethod::substep(const FrameContext& frame, double h) {
    ParticleState& particles = frame.particles;
    ConstraintStore& store = frame.constraints;
    const SolverWorld& world = frame.world;
    {
        VORNU_PHASE(forces);
        for (const auto& force : world.get_forces()) force->apply(particles, h);
    }
    refresh_alphas(store, h);
    switch (route) {
    case Route::in_list_order:
    case Route::object_groups:
        run_object_passes(particles, store, layout, route, frame.settings.iterations, h);
        break;
    case Route::packed_team:
    case Route::packed_tiles: {
        // The integration is timed with the passes here.
        VORNU_PHASE(constraints);
        packed.run(particles, store, layout, route, frame.settings.iterations, h);
        break;
    }
    }
    const double thickness = world.get_thickness();
    {
        VORNU_PHASE(colliders);
        for (std::size_t c = 0; c < world.obstacle_count(); ++c) world.obstacle(c).collide(particles, h, thickness);
    }
    VORNU_PHASE(self_contacts);
    self_contacts.run(particles, store.rows<DistanceRow>(), thickness, h, frame.settings);
}

// Each row keeps its alpha = compliance / h^2 for the substep length in use.
void XpbdMethod::refresh_alphas(ConstraintStore& store, double h) {
    // alpha_step starts as NaN, which equals no h, so the first call always computes; afterwards
    // only a new h or store revision recomputes.
    if (h == alpha_step && alpha_revision == store.revision()) return;
    store.for_each_row_kind([h](auto& rows) {
        for (auto& row : rows) row.alpha = xpbd_alpha(row.compliance, h);
    });
    alpha_step = h;
    alpha_revision = store.revision();
}

}  // namespace Vornu
