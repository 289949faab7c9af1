#pragma once
// Base of the constraints held as objects (stitches, volume constraints, pins, attachments,
// and the distance and bending constraints made one by one from Python): the XPBD
// multiplier and the compliance, plus the operations through which a method drives all
// kinds alike. The step every kind takes is in core/constraints/xpbd_step.h.
#include <vector>

#include "core/constraints/xpbd_step.h"

namespace Vornu {

class ParticleState;

class Constraint {
public:
    virtual ~Constraint() = default;
    virtual void solve(ParticleState& particles, double dt) = 0;
    virtual void reset_lambda() { lambda = 0.0; }
    virtual double get_lambda() const { return lambda; }
    virtual void set_lambda(double value) { lambda = value; }
    // The particles the constraint acts on, as its kind lists them (a volume constraint lists
    // none).
    virtual std::vector<int> particle_ids() const = 0;
    // The particles whose positions solve() may write: what the colouring reads to group
    // constraints that can run concurrently. particle_ids() unless a kind lists less there.
    virtual std::vector<int> written_particles() const { return particle_ids(); }
    double get_compliance() const { return compliance; }

protected:
    Constraint() = default;
    explicit Constraint(double compliance_) : compliance(compliance_) {}

    double lambda = 0.0;
    double compliance = 0.0;
};

}  // namespace Vornu
