#pragma once
// The colliders' contacts inside the implicit step. The colliders themselves push particles
// out of their shapes after each step, with their friction; over a long step that is not
// enough: the solve, knowing nothing of them, may carry a particle through a thin shape
// (to be pushed out on the far side), and friction acting on the velocity alone lets a
// cloth creep off a support by a distance that grows with the step.
//
// So each push is read as a contact and carried into the next step as a barrier: a plane
// across the push, a quarter of the thickness inside where the push left the particle (the
// collider still finds it within the thickness and pushes it out, by at most that), which
// the particle cannot cross, with friction along the plane of at most mu times the normal
// force of the step before (lagged, as incremental potential contact does): the force the
// barrier bore, and the push's m d / h^2, which holds a resting particle up over a step.
// Sticking holds below a slip of 1 mm/s over the step. A barrier whose particle has been
// carried past it before the step starts is dropped.
#include <vector>

#include "core/implicit/problem.h"

namespace Vornu::implicit {

class ContactBarriers {
public:
    // After a step's solve at `solved`: the normal force each of the step's barriers bore.
    void measure(const std::vector<Barrier>& used, const std::vector<double>& solved, int particle_count);
    // After the colliders, at the end of a step of length `step`: the particles moved from
    // `before` to `after`, each by the colliders in turn; friction[i] is the coefficient of
    // the last one that moved particle i. Replaces `barriers` with one across each push.
    void raise(const std::vector<double>& before, const std::vector<double>& after, const std::vector<double>& friction,
               const Model& model, double thickness, double step, std::vector<Barrier>& barriers) const;
    // Before a step of length h from `start`: keeps the barriers the particles are still
    // ahead of, with their stiffness, start and slip for this step.
    void keep_ahead(const Model& model, const std::vector<double>& start, double h, std::vector<Barrier>& barriers) const;
    // Forgets the forces measured (the particles changed).
    void clear() { normal_force.clear(); }

private:
    std::vector<double> normal_force;  // per particle, N
};

}  // namespace Vornu::implicit
