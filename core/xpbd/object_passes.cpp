#include "core/xpbd/object_passes.h"

#include <omp.h>

#include "core/constraint_store.h"
#include "core/parallel.h"
#include "core/particle_state.h"
#include "core/phase_timer.h"
#include "core/xpbd/group_layout.h"
#include "core/xpbd/integration.h"

namespace Vornu {

namespace {

template <class Row>
void project_range(std::vector<Row>& rows, int begin, int end, double h, ParticleState& particles) {
    for (int k = begin; k < end; ++k) project(rows[k], h, particles.particles().data());
}

// Shares [begin, end) out over the team in equal contiguous parts, as a static schedule
// would, without the work-sharing construct: no implied barrier and nothing to do for an
// empty range.
template <class Row>
void project_share(std::vector<Row>& rows, int begin, int end, double h, ParticleState& particles) {
    if (begin == end) return;
    const Share share = share_of(begin, end, omp_get_thread_num(), omp_get_num_threads());
    project_range(rows, share.first, share.last, h, particles);
}

// A row through its kind's projection, an object through its solve().
struct Solve {
    ParticleState& particles;
    double h;
    void operator()(Constraint& c) const { c.solve(particles, h); }
    template <class Row>
    void operator()(Row& row) const {
        project(row, h, particles.particles().data());
    }
};

void solve_in_list_order(ParticleState& particles, ConstraintStore& store, double h) {
    for (const ListEntry& entry : store.entries()) store.visit(entry, Solve{particles, h});
}

// One parallel region for the whole pass: the team walks the groups together, sharing out
// each group's rows. The kinds of one group are independent of each other, so only the
// last loop of a group waits; its barrier keeps a group from starting before the one
// before it has finished. The small groups at the end follow on the calling thread.
void solve_groups(ParticleState& particles, ConstraintStore& store, const GroupLayout& layout, double h) {
    const int shared = layout.shared_groups();
    const std::vector<Constraint*>& objects = layout.objects_in_group_order();
#pragma omp parallel if (shared > 0)
    for (int g = 0; g < shared; ++g) {
        store.for_each_row_kind([&](auto& rows) {
            using Row = RowOf<decltype(rows)>;
            project_share(rows, layout.begin<Row>(g), layout.end<Row>(g), h, particles);
        });
#pragma omp for schedule(static)
        for (int k = layout.object_begin(g); k < layout.object_end(g); ++k) objects[k]->solve(particles, h);
    }
    for (int g = shared; g < layout.group_count(); ++g) {
        store.for_each_row_kind([&](auto& rows) {
            using Row = RowOf<decltype(rows)>;
            project_range(rows, layout.begin<Row>(g), layout.end<Row>(g), h, particles);
        });
        for (int k = layout.object_begin(g); k < layout.object_end(g); ++k) objects[k]->solve(particles, h);
    }
}

}  // namespace

void run_object_passes(ParticleState& particles, ConstraintStore& store, const GroupLayout& layout, Route route,
                       int iterations, double h) {
    {
        VORNU_PHASE(integration);
        const int n = static_cast<int>(particles.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
        for (int i = 0; i < n; ++i) integrate_particle(particles, i, h);
    }
    {
        VORNU_PHASE(constraints);
        store.reset_lambdas();
    }
    for (int it = 0; it < iterations; ++it) {
        {
            VORNU_PHASE(constraints);
            if (route == Route::in_list_order) {
                solve_in_list_order(particles, store, h);
            } else {
                solve_groups(particles, store, layout, h);
            }
        }
        VORNU_PHASE(pins);
        for (auto& pin : store.pins()) pin->solve(particles, h);
        for (auto& attachment : store.attachments()) attachment->solve(particles, h);
    }
}

}  // namespace Vornu
