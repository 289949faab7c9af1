#pragma once
// Projected Newton on an incremental potential: solve H d = -g with the projected Hessian,
// then a backtracking line search on the energy (Armijo: E(x + a d) <= E(x) + c a g.d,
// halving a), until a step moves no particle by more than the tolerance, or by more than a
// share of how far the iterations have moved it in all. The step found last is always
// taken, so the positions end a step's length below the tolerance, not at it; and a solve
// that stops at the iteration limit leaves a decrease of the energy, never an increase.
// Later iterations solve their systems only as far as the first did, in absolute terms
// (their gradients are smaller): they mostly confirm that the first step got there.
#include <vector>

#include "core/implicit/incremental_potential.h"
#include "core/implicit/linear_solver.h"

namespace Vornu::implicit {

struct NewtonSettings {
    int max_iterations = 8;
    double tolerance = 0.0;           // m
    double relative_tolerance = 0.0;  // of the largest distance any particle has moved
};

struct NewtonReport {
    int iterations = 0;
    bool converged = false;
    // The line search's steps halved, over all iterations.
    int halvings = 0;
};

class Newton {
public:
    NewtonReport minimise(IncrementalPotential& potential, LinearSolver& linear, std::vector<double>& x,
                          const NewtonSettings& settings);

private:
    std::vector<double> gradient;
    std::vector<double> direction;
    std::vector<double> trial;
    std::vector<double> start;
};

}  // namespace Vornu::implicit
