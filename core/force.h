#pragma once
// An external force: adds to the particles' acceleration accumulators once per substep,
// before integration. The solver knows a force only through this interface; the scene's
// forces (gravity, aerodynamic drag and lift) implement it.

namespace Vornu {

class ParticleState;

class Force {
public:
    virtual ~Force() = default;
    virtual void apply(ParticleState& particles, double dt) = 0;
};

}  // namespace Vornu
