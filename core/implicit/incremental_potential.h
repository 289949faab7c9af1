#pragma once
// The energy whose minimiser is one implicit (backward) Euler step of length h:
//
//   E(x) = sum_i m_i |x_i - y_i|^2 / (2 h^2) + U(x),   y_i = x_i0 + h v_i0 + h^2 a_i,
//
// x_i0, v_i0 the positions and velocities at the start of the step, a_i the external
// accelerations, U the elastic energy of the springs, hinges and anchors
// (core/implicit/elements.h) and, with contacts, their barrier and friction
// (core/implicit/surface_contacts.h). Its gradient vanishes exactly where
// m (x - x0 - h v0) / h^2 = m a - grad U(x), the implicit step; at rest it is the static
// equilibrium, whatever the mesh's resolution.
//
// Held particles, and particles without mass, do not move: their rows and columns of the
// Hessian are the identity's and their gradient is 0, so that the pattern stays the same
// whichever particles are held.
//
// Everything is evaluated in parallel and bit for bit the same on any number of threads:
// elements write their own terms, then each gradient entry and each Hessian block sums the
// terms that reach it in a fixed order (elements in order, springs before hinges), and
// energies are summed in fixed blocks (core/implicit/ordered_sum.h).
#include <cstdint>
#include <vector>

#include "core/implicit/block_matrix.h"
#include "core/implicit/problem.h"
#include "core/implicit/surface_contacts.h"

namespace Vornu::implicit {

class IncrementalPotential {
public:
    // Sets the step up: the inertial target, who moves, the Hessian's pattern (built again
    // only when the elements' particles differ from the last step's). `start` holds the
    // positions the step starts from, held particles already at their points.
    // With contacts, their barrier and friction join the energy (core/implicit/surface_contacts.h),
    // begun here from `start`.
    void begin_step(const Model& model, const StepInput& input, const std::vector<double>& start, double h,
                    SurfaceContacts* contacts = nullptr, const ContactSetting* setting = nullptr);

    double energy(const std::vector<double>& x) const;
    // The gradient at x, and the projected Hessian at x into hessian().
    void linearise(const std::vector<double>& x, std::vector<double>& gradient);
    // The largest share of the step from x along direction that keeps every contact apart
    // (1 without contacts); the energies along it then see every pair that comes within reach.
    double step_limit(const std::vector<double>& x, const std::vector<double>& direction);

    const BlockMatrix& hessian() const { return matrix; }
    // Counts the builds of the Hessian's pattern, so that a linear solver knows when to
    // analyse it again.
    std::uint64_t pattern_version() const { return version; }
    bool moves(int particle) const { return movable[particle] != 0; }

private:
    // One term of a sum: element e (springs first, then hinges) at its local corners p, q.
    struct Term {
        int element;
        unsigned char p;
        unsigned char q;
    };

    bool same_elements(const Model& model) const;
    void build_pattern(const Model& model);
    void cover_contacts();
    void element_terms(const std::vector<double>& x);
    void gather_gradient(const std::vector<double>& x, std::vector<double>& gradient) const;
    void gather_hessian();
    void add_anchors(const std::vector<double>& x, std::vector<double>& gradient);

    const Model* model = nullptr;
    const std::vector<Anchor>* anchors = nullptr;
    std::vector<double> target;            // y, 3 per particle
    std::vector<double> inertia;           // m / h^2 per particle, 0 for those that do not move
    std::vector<char> movable;

    // The pattern and, per upper block and per particle, the terms that reach it.
    BlockMatrix matrix;
    std::uint64_t version = 0;
    // The contacts of the step, and the particle pairs they have coupled since the pattern
    // was last built from the elements alone: kept in the pattern, so that it changes only
    // when a contact couples a new pair.
    SurfaceContacts* contacts = nullptr;
    std::vector<long long> contact_keys;
    std::vector<long long> scratch_keys;
    std::vector<int> pattern_springs;      // a, b per spring, as the pattern was built
    std::vector<int> pattern_hinges;       // a, b, c, d per hinge
    std::vector<int> block_terms_start;    // per block (+1); lower blocks have none
    std::vector<Term> block_terms;
    std::vector<int> particle_terms_start;  // per particle (+1)
    std::vector<Term> particle_terms;

    // Per element at the last linearisation: springs' gradient at a (3) and block (9);
    // hinges' k (phi - phi0), k (0 for a hinge with no fold) and grad phi (12).
    std::vector<double> spring_gradient;
    std::vector<double> spring_block;
    std::vector<double> hinge_force;
    std::vector<double> hinge_stiffness;
    std::vector<double> hinge_gradient;
};

}  // namespace Vornu::implicit
