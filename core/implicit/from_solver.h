#pragma once
// The one seam between the engine's Solver and the implicit method (core/implicit/): it
// reads the particles and constraints the Solver holds into the method's plain problem
// (core/implicit/problem.h), runs the steps of a frame, and writes positions and velocities
// back, between the forces and the colliders and self-contacts the Solver keeps. Nothing
// else of core/implicit/ knows the Solver.
#include <vector>

#include "core/implicit/implicit_euler.h"
#include "core/implicit/problem.h"
#include "core/solver.h"

namespace Vornu {

struct Solver::ImplicitStepper {
    // A frame of delta_time in the solver's substeps (steps of equal length).
    void frame(Solver& solver, SolverWorld& world, double delta_time, const InterruptCheck& interrupt_check);

private:
    void gather_model(const Solver& solver, double h);
    void gather_holds(const Solver& solver, double h);
    void step(Solver& solver, SolverWorld& world, double h);

    implicit::ImplicitEuler euler;
    implicit::Model model;
    implicit::StepInput input;
    implicit::NewtonSettings newton;
    // 3 per particle: the velocities through the frame, and a step's end positions.
    std::vector<double> velocities;
    std::vector<double> positions;
};

}  // namespace Vornu
