/*
 * Runs one backward Euler step: places carried, then held particles, minimises the incremental
 * potential by Newton with the conjugate-gradient solver, then derives velocities from the step's
 * displacement and damps each by its rate.
 */
#include "core/implicit/implicit_euler.h"

#include <cmath>

#include "core/implicit/ordered_sum.h"

namespace Vornu::implicit {

ImplicitEuler::ImplicitEuler() = default;

ImplicitEuler::~ImplicitEuler() = default;

NewtonReport ImplicitEuler::step(const Model& model, const StepInput& input, double h,
                                 const NewtonSettings& settings, std::vector<double>& positions,
                                 std::vector<double>& velocities, const ContactSetting* contact) {
    positions = input.positions;
    for (std::size_t k = 0; k < input.carried.size(); ++k) {
        for (int c = 0; c < 3; ++c) positions[3 * static_cast<std::size_t>(input.carried[k]) + c] = input.carried_to[3 * k + c];
    }
    // Held particles are placed after carried ones, so a particle in both lists ends at its held
    // point.
    for (std::size_t k = 0; k < input.held.size(); ++k) {
        for (int c = 0; c < 3; ++c) positions[3 * static_cast<std::size_t>(input.held[k]) + c] = input.held_at[3 * k + c];
    }
    potential.begin_step(model, input, positions, h, &contacts, contact);
    const NewtonReport report = newton.minimise(potential, linear, positions, settings);

    const int n = model.particle_count();
    velocities.resize(3 * static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        // Example: a damping rate of 2 per second over h = 0.01 s keeps exp(-0.02), about 0.980,
        // of the velocity; particles the potential does not move keep all of it.
        const double keep = potential.moves(i) ? std::exp(-model.damping_rates[i] * h) : 1.0;
        for (int c = 0; c < 3; ++c) {
            const std::size_t k = 3 * static_cast<std::size_t>(i) + c;
            // The displacement is measured from input.positions, not from the carried start, so a
            // carried or held particle's velocity includes that move.
            velocities[k] = (positions[k] - input.positions[k]) / h * keep;
        }
    }
    return report;
}

}  // namespace Vornu::implicit
