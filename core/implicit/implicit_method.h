#pragma once
// The implicit solving method ("implicit" in core/solver_methods.cpp), and the one seam
// between the engine and core/implicit/: it reads the particle state and the constraint
// store into the method's plain problem (core/implicit/problem.h), runs the steps of a
// frame, and writes positions and velocities back, between the world's forces and the
// colliders and self-contacts. Nothing else of core/implicit/ knows the engine's types.
//
// A frame takes the solver's substeps, each split further while the particles move fast:
// into as many steps as it takes for none to move more than the contact thickness (or the
// mean spring length, if longer) in one, at most 16, from the velocities at the substep's
// start, so that colliders and self-contacts meet the particles before they pass through.
#include <vector>

#include "core/implicit/contact_barriers.h"
#include "core/implicit/implicit_euler.h"
#include "core/implicit/problem.h"
#include "core/self_contacts/self_contact_pass.h"
#include "core/solver_method.h"

namespace Vornu {

class ConstraintStore;
class ParticleState;

class ImplicitMethod : public SolverMethod {
public:
    // A frame of delta_time in the settings' substeps (steps of equal length); iterations
    // bounds the Newton iterations of each step.
    void advance(const FrameContext& frame, double delta_time, const InterruptCheck& interrupt_check) override;

private:
    void gather_model(const ParticleState& particles, ConstraintStore& store, const SolverSettings& settings,
                      double h);
    void gather_holds(ConstraintStore& store, double h);
    void collide(ParticleState& particles, const SolverWorld& world, double h);
    int splits(double h, double reach_per_step) const;
    void step(const FrameContext& frame, double h);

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
    // The self-contacts, as the other method runs them after the colliders.
    SelfContactPass self_contacts;
};

}  // namespace Vornu
