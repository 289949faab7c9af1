/*
 * One parallel region carries the packed substep. First, a single thread replans whenever the
 * team's real size differs from the one planned for. Next, every thread integrates and loads its
 * static share of bodies. Each pass then walks the shared groups by the plan for the chosen route,
 * and one thread finishes the pass. The positions go back to the particles only at the end.
 */
#include "core/xpbd/packed_passes.h"

#include <omp.h>

#include "core/constraint_store.h"
#include "core/parallel.h"
#include "core/particle_state.h"
#include "core/xpbd/group_layout.h"
#include "core/xpbd/integration.h"

namespace Vornu {

void PackedPasses::load_body(const ParticleState& particles, int i) {
    const Vector3& p = particles[i].get_position();
    bodies[i] = {{p[0], p[1], p[2]}, particles[i].get_inverse_mass()};
}

// Only the position goes back; a body's inverse mass is never written to the particle.
void PackedPasses::store_body(ParticleState& particles, int i) const {
    const Body& body = bodies[i];
    particles[i].set_position(Vector3(body.position[0], body.position[1], body.position[2]));
}

void PackedPasses::plan(int threads, ConstraintStore& store, const GroupLayout& layout, Route& route,
                        int particle_count) {
    planned_team = threads;
    // Grouped with no objects, so only a packed route can come back; any route but packed_tiles is
    // planned for the team.
    route = choose_route(true, false, threads, static_cast<std::size_t>(particle_count));
    if (route == Route::packed_tiles) {
        tiles.plan(store, layout, particle_count);
    } else {
        team.plan(threads, store, layout, particle_count);
    }
}

void PackedPasses::run(ParticleState& particles, ConstraintStore& store, const GroupLayout& layout, Route& route,
                       int iterations, double h) {
    const int n = static_cast<int>(particles.size());
    bodies.resize(particles.size());
    const int shared = layout.shared_groups();
    const int groups = layout.group_count();
    const bool fetch_ahead = bodies.size() >= kFetchAheadBodies;
    if (iterations == 0) store.reset_lambdas();  // no pass comes to reset them
#pragma omp parallel if (shared > 0 || n >= kMinParallelLoop)
    {
#pragma omp single
        {
            // Inside single, so the others wait at its barrier; drop_plans leaves planned_team at
            // 0, which no team size matches, forcing a plan.
            if (planned_team != omp_get_num_threads()) plan(omp_get_num_threads(), store, layout, route, n);
        }
        if (route == Route::packed_team) team.begin_passes(omp_get_thread_num());
#pragma omp for schedule(static)
        // The loop's implied barrier makes every body loaded before any thread walks.
        for (int i = 0; i < n; ++i) {
            integrate_particle(particles, i, h);
            load_body(particles, i);
        }
        for (int it = 0; it < iterations; ++it) {
            const PackedPass pass{bodies.data(), h, {it == 0, fetch_ahead}};
            if (route == Route::packed_tiles) {
                tiles.walk(store, pass);
            } else {
                team.walk(it, store, layout, pass);
            }
#pragma omp barrier
#pragma omp single
            {
                // After the barrier every thread's shared walk is done; single's own barrier keeps
                // the team from the next pass until this finishes.
                for (int g = shared; g < groups; ++g) {
                    store.for_each_row_kind([&](auto& rows) {
                        using Row = RowOf<decltype(rows)>;
                        project_packed(rows, layout.begin<Row>(g), layout.end<Row>(g), pass);
                    });
                }
                auto solve_on_body = [&](Constraint& constraint, int i) {
                    // The body holds newer positions than the particle, so it is stored before the
                    // solve and reloaded after, carrying the result into the packed passes.
                    store_body(particles, i);
                    constraint.solve(particles, h);
                    load_body(particles, i);
                };
                for (auto& pin : store.pins()) solve_on_body(*pin, pin->get_particle_id());
                for (auto& attachment : store.attachments()) solve_on_body(*attachment, attachment->get_particle_id());
            }
        }
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) store_body(particles, i);
    }
}

}  // namespace Vornu
