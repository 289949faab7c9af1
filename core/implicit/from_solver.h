#pragma once
// The one seam between the engine's Solver and the implicit method (core/implicit/): it
// reads the particles and constraints the Solver holds into the method's plain problem
// (core/implicit/problem.h), runs the steps of a frame, and writes positions and velocities
// back, between the forces and the colliders and self-contacts the Solver keeps. Nothing
// else of core/implicit/ knows the Solver.
//
// A frame takes the solver's substeps, each split further while the particles move fast:
// into as many steps as it takes for none to move more than the contact thickness (or the
// mean spring length, if longer) in one, at most 16, from the velocities at the substep's
// start, so that colliders and self-contacts meet the particles before they pass through.
#include <vector>

#include "core/implicit/contact_barriers.h"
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
    void collide(Solver& solver, SolverWorld& world, double h);
    int splits(double h, double reach_per_step) const;
    void step(Solver& solver, SolverWorld& world, double h);

    implicit::ImplicitEuler euler;
    implicit::Model model;
    implicit::StepInput input;
    implicit::NewtonSettings newton;
    // 3 per particle: the velocities through the frame, and a step's end positions.
    std::vector<double> velocities;
    std::vector<double> positions;
    // The colliders' contacts (core/implicit/contact_barriers.h): the positions they left,
    // and per particle the friction of the last that pushed it.
    implicit::ContactBarriers barriers;
    std::vector<double> pushed;
    std::vector<double> friction;
    // m/s, times the step, of the Newton tolerance (see gather_model); the mean rest length
    // of the springs (0 without springs).
    double tolerance_rate = 0.0;
    double mean_spring = 0.0;
};

}  // namespace Vornu
