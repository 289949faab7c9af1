/*
 * Turns the colliders' pushes into plane barriers and fits them to each step. The calls run in a
 * cycle: keep_ahead before a step's solve fixes each barrier's stiffness, start and slip; measure
 * after the solve records per particle the normal force its barrier bore; raise after the
 * colliders replaces the barriers with new ones, bounding their friction with the force just
 * measured. normal_force is the only state kept between calls.
 */
#include "core/implicit/contact_barriers.h"

#include <cmath>

namespace Vornu::implicit {

namespace {
// Where a barrier lies inside the thickness, as a share of it.
constexpr double kDepth = 0.25;
// A barrier's stiffness, in multiples of its particle's inertia m / h^2: it gives way by a
// thousandth of what inertia alone would.
constexpr double kStiffness = 1e3;
// Tangential speed (m/s) below which a contact sticks.
constexpr double kSlipSpeed = 1e-3;

// Signed distance of x from the barrier's plane along its unit normal: positive ahead of the
// plane, negative past it.
double depth_of(const Barrier& barrier, const double* x) {
    return (x[0] - barrier.point[0]) * barrier.normal[0] + (x[1] - barrier.point[1]) * barrier.normal[1] +
           (x[2] - barrier.point[2]) * barrier.normal[2];
}
}  // namespace

void ContactBarriers::measure(const std::vector<Barrier>& used, const std::vector<double>& solved, int particle_count) {
    normal_force.assign(particle_count, 0.0);
    for (const Barrier& barrier : used) {
        const double depth = depth_of(barrier, &solved[3 * static_cast<std::size_t>(barrier.particle)]);
        // Only a particle that ended past its plane bore force, stiffness times how far past; a
        // later barrier on the same particle overwrites an earlier one.
        if (depth < 0.0) normal_force[barrier.particle] = -barrier.stiffness * depth;
    }
}

void ContactBarriers::raise(const std::vector<double>& before, const std::vector<double>& after,
                            const std::vector<double>& friction, const Model& model, double thickness, double step,
                            std::vector<Barrier>& barriers) const {
    barriers.clear();
    const int n = model.particle_count();
    for (int i = 0; i < n; ++i) {
        const double* x = &after[3 * static_cast<std::size_t>(i)];
        const double* x0 = &before[3 * static_cast<std::size_t>(i)];
        const double push[3] = {x[0] - x0[0], x[1] - x0[1], x[2] - x0[2]};
        const double length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        // A particle the colliders did not move, or one without mass, gets no barrier; the check
        // also skips a NaN length.
        if (!(length > 0.0) || !(model.masses[i] > 0.0)) continue;
        Barrier barrier{};
        barrier.particle = i;
        for (int k = 0; k < 3; ++k) {
            barrier.normal[k] = push[k] / length;
            // The plane lies kDepth of the thickness behind where the push left the particle,
            // along the push.
            barrier.point[k] = x[k] - kDepth * thickness * barrier.normal[k];
        }
        // normal_force may be shorter than the particle count or empty after clear(), and such a
        // particle counts as having borne nothing.
        const double borne = static_cast<std::size_t>(i) < normal_force.size() ? normal_force[i] : 0.0;
        // Example: friction 0.5, nothing borne, mass 0.01 kg, push 1 mm over a 0.01 s step gives
        // 0.01 * 0.001 / 1e-4 = 0.1 N, so at most 0.05 N of friction.
        barrier.friction = friction[i] * (borne + model.masses[i] * length / (step * step));
        barriers.push_back(barrier);
    }
}

void ContactBarriers::keep_ahead(const Model& model, const std::vector<double>& start, double h,
                                 std::vector<Barrier>& barriers) const {
    std::size_t kept = 0;
    for (const Barrier& barrier : barriers) {
        const double* x = &start[3 * static_cast<std::size_t>(barrier.particle)];
        // Written as !(>= 0) so a NaN depth also drops the barrier; survivors are compacted in
        // place, keeping their order.
        if (!(depth_of(barrier, x) >= 0.0)) continue;
        Barrier& to = barriers[kept++];
        to = barrier;
        // Example: 0.01 kg with h = 0.01 s gives 1e3 * 0.01 / 1e-4 = 1e5 N/m, and slip becomes
        // 1e-3 * 0.01 = 1e-5 m.
        to.stiffness = kStiffness * model.masses[barrier.particle] / (h * h);
        to.slip = kSlipSpeed * h;
        for (int k = 0; k < 3; ++k) to.start[k] = x[k];
    }
    barriers.resize(kept);
}

}  // namespace Vornu::implicit
