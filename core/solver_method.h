#pragma once
// A way of stepping a solver's particles through a frame. The solver (core/solver.h) holds
// what every method shares: the particle state, the constraint store and the settings; a
// method keeps whatever it derives from them (groupings, plans, packed copies, factorisations)
// itself, and re-derives it when the store's revision or the particle count says they
// changed. Methods are made by name through the registry (core/solver_methods.h).
#include <functional>

#include "core/solver_settings.h"

namespace Vornu {

class ConstraintStore;
class ParticleState;
class SolverWorld;

// What a method steps through one frame: the particles (positions, previous positions,
// inverse masses, damping rates, neighbours), the constraints (the main list's rows with
// their compliances, rest values and multipliers, its objects, the pins and attachments),
// the world it reads (forces, obstacles, thickness) and the settings.
struct FrameContext {
    ParticleState& particles;
    ConstraintStore& constraints;
    const SolverWorld& world;
    const SolverSettings& settings;
};

class SolverMethod {
public:
    // Called between two substeps; it may throw to abandon the frame.
    using InterruptCheck = std::function<void()>;

    virtual ~SolverMethod() = default;

    // Advances the particles by one frame of `delta_time` seconds. Called with at least one
    // particle, between the obstacles' begin_frame and end_frame (the solver brackets the
    // call, and ends their frame however it returns); the solver advances its time and
    // frame count after a normal return. `interrupt_check`, when set, is called between
    // substeps: what it throws abandons the frame with the substeps run so far.
    virtual void advance(const FrameContext& frame, double delta_time, const InterruptCheck& interrupt_check) = 0;
};

}  // namespace Vornu
