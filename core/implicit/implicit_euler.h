#pragma once
// One implicit (backward) Euler step: the positions minimise the step's incremental
// potential (core/implicit/incremental_potential.h) by projected Newton
// (core/implicit/newton.h); the velocity is the step's displacement over its length,
//   v = (x - x0) / h,
// then damped by each particle's rate as exp(-c h), so that it decays as exp(-c t) whatever
// the steps. Held particles are carried to their points and keep the velocity that takes;
// particles carried ahead of a moving obstacle start the solve there.
// The Newton systems go to conjugate gradients with the multigrid, whatever the cloth's
// size: a small cloth's hierarchy is a single factorised level, and the solves are then
// direct.
#include <vector>

#include "core/implicit/conjugate_gradient.h"
#include "core/implicit/incremental_potential.h"
#include "core/implicit/newton.h"
#include "core/implicit/problem.h"

namespace Vornu::implicit {

class ImplicitEuler {
public:
    ImplicitEuler();
    ~ImplicitEuler();

    // positions and velocities: 3 per particle, at the end of the step. With a contact
    // setting, the surfaces it names are kept apart through the step.
    NewtonReport step(const Model& model, const StepInput& input, double h, const NewtonSettings& settings,
                      std::vector<double>& positions, std::vector<double>& velocities,
                      const ContactSetting* contact = nullptr);
    const SurfaceContacts& surface_contacts() const { return contacts; }
    // The surfaces changed: the contacts' kept candidates no longer apply.
    void forget_contacts() { contacts.forget(); }

private:
    IncrementalPotential potential;
    SurfaceContacts contacts;
    Newton newton;
    ConjugateGradient linear;
};

}  // namespace Vornu::implicit
