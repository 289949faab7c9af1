#include "core/implicit/newton.h"

#include <algorithm>
#include <cmath>

#include "core/implicit/ordered_sum.h"
#include "core/phase_timer.h"

namespace Vornu::implicit {

namespace {

// Armijo's sufficient decrease, and the smallest step the line search tries.
constexpr double kSufficientDecrease = 1e-4;
constexpr double kSmallestStep = 1.0 / 1024.0;
// Energies within this share of their size are equal to rounding: near the minimiser a
// step's decrease is lost in the sum's last bits, and the step is taken on the model's word.
constexpr double kRoundingShare = 1e-13;
// The residual every iteration's linear solve may leave, in the energy norm and as a share
// of the first iteration's gradient (g . H^-1 g, the Newton decrement): what an iterative
// solver's own relative tolerance leaves there.
constexpr double kFirstResidualShare = 1e-2;

double largest_magnitude(const std::vector<double>& v) {
    double largest = 0.0;
    for (double value : v) largest = std::max(largest, std::abs(value));
    return largest;
}

double largest_difference(const std::vector<double>& u, const std::vector<double>& v) {
    double largest = 0.0;
    for (std::size_t k = 0; k < u.size(); ++k) largest = std::max(largest, std::abs(u[k] - v[k]));
    return largest;
}

}  // namespace

NewtonReport Newton::minimise(IncrementalPotential& potential, LinearSolver& linear, std::vector<double>& x,
                              const NewtonSettings& settings) {
    NewtonReport report;
    double first_decrement = 0.0;
    double energy = 0.0;
    {
        VORNU_PHASE(line_search);
        energy = potential.energy(x);
    }
    const int n = static_cast<int>(x.size());
    trial.resize(x.size());
    start = x;
    for (int it = 0; it < settings.max_iterations; ++it) {
        report.iterations = it + 1;
        potential.linearise(x, gradient);
        {
            VORNU_PHASE(linear_solve);
            const LinearSystem system{potential.hessian(), potential.pattern_version(), x, gradient,
                                      kFirstResidualShare * kFirstResidualShare * first_decrement};
            if (!linear.solve(system, direction)) break;
        }
        for (double& value : direction) value = -value;
        const double slope = ordered_dot(gradient, direction);
        if (it == 0) first_decrement = -slope;
        if (!(slope < 0.0)) {
            report.converged = true;  // no direction of descent left: x is the minimiser
            break;
        }
        // The contacts bound the step: no trial may bring two surfaces together.
        double limit = 1.0;
        {
            VORNU_PHASE(contact_search);
            limit = std::min(1.0, potential.step_limit(x, direction));
        }
        if (!(limit > 0.0)) break;
        VORNU_PHASE(line_search);
        double alpha = limit;
        double trial_energy = 0.0;
        bool accepted = false;
        while (alpha >= kSmallestStep * limit) {
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
            for (int k = 0; k < n; ++k) trial[k] = x[k] + alpha * direction[k];
            trial_energy = potential.energy(trial);
            if (trial_energy <= energy + kSufficientDecrease * alpha * slope ||
                std::abs(trial_energy - energy) <= kRoundingShare * std::abs(energy)) {
                accepted = true;
                break;
            }
            alpha *= 0.5;
            ++report.halvings;
        }
        if (!accepted) break;
        x.swap(trial);
        energy = trial_energy;
        const double moved = settings.relative_tolerance * largest_difference(x, start);
        // A step the contacts cut short says nothing of how close the minimiser is.
        if (limit == 1.0 && alpha * largest_magnitude(direction) <= std::max(settings.tolerance, moved)) {
            report.converged = true;
            break;
        }
    }
    return report;
}

}  // namespace Vornu::implicit
