#pragma once
// An external force: adds to the particles' acceleration accumulators once per substep,
// before integration.

namespace Vornu {

class Solver;

class Force {
public:
    virtual ~Force() = default;
    virtual void apply(Solver& solver, double dt) = 0;
};

}  // namespace Vornu
