#pragma once
// The surface contacts inside the implicit step: a barrier on the distance between every
// pair of primitives that comes within the activation distance (the world's thickness, or
// between cloth surfaces a share of the primitives' distance at rest where that is less),
// vertex against triangle and edge against edge, between cloth surfaces and against the
// colliders' surfaces, with lagged friction (core/surface_contacts/). The step's energy
// gains
//   sum over pairs  kappa m b(sigma)   +   sum over lagged pairs  mu lambda f0(|u|),
// the Newton solver refreshes the candidate pairs over the segment each iteration's line
// search walks, and the step bound keeps every trial point short of a contact, so no two
// primitives ever cross.
//
// Pairs whose surfaces already touch or cross where the step starts (cloth given crossed, or
// a mesh collider moved into the cloth: the other shapes carry the cloth they overtake,
// core/implicit/implicit_method.h) cannot be held apart by a barrier that is infinite
// there: they are set aside for the step, counted, and left to separate as they may.
#include <cstddef>
#include <vector>

#include "core/implicit/block_matrix.h"
#include "core/surface_contacts/barrier.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/contact_search.h"
#include "core/surface_contacts/friction.h"
#include "core/surface_contacts/step_bound.h"
#include "core/surface_contacts/surface_mesh.h"

namespace Vornu::implicit {

// What a step's contacts act on and with.
struct ContactSetting {
    const surface::SurfaceMesh* mesh = nullptr;
    const surface::ColliderSurfaces* colliders = nullptr;
    const std::vector<double>* collider_points = nullptr;  // 3 per point, at the colliders' pose
    std::vector<double> collider_friction;                 // mu per collider
    double cloth_friction = 0.0;                           // mu between cloth surfaces
    double activation = 0.0;                               // d^, m
    double stiffness = 0.0;                                // kappa, J
    double slip = 0.0;                                     // eps_v h, m: below it a contact sticks
};

class SurfaceContacts {
public:
    // Starts a step from x0 (3 per cloth vertex): the candidates there, with the pairs that
    // touch set aside, and friction lagged from the barrier's forces there.
    void begin_step(const ContactSetting& setting, const std::vector<double>& x0);
    bool enabled() const { return setting.mesh != nullptr && setting.activation > 0.0; }

    // The barrier and friction energy at x (+infinity once a pair touches).
    double energy(const std::vector<double>& x) const;
    // The active pairs' and friction's terms at x, kept for add_terms.
    void linearise(const std::vector<double>& x);
    // The particle pairs (block_key, i < j) the kept terms couple.
    void couplings(std::vector<long long>& keys) const;
    // Adds the kept terms to the gradient and the matrix's blocks (both triangles), in pair
    // order, over the rows of particles that move.
    void add_terms(const std::vector<char>& movable, std::vector<double>& gradient, BlockMatrix& matrix) const;
    // Refreshes the candidates over the segment from x to x + direction and returns the
    // largest share of it, in [0, 1], along which no pair comes to touch.
    double step_limit(const std::vector<double>& x, const std::vector<double>& direction);

    // Pairs set aside at the last step's start; candidate pairs now; walks of the cloth's grids.
    std::size_t set_aside() const { return excluded.size(); }
    std::size_t candidates() const { return pairs.size(); }
    long walks() const { return search.walks(); }
    // Forgets the kept candidates (the surfaces changed).
    void forget() { search.forget(); }

private:
    surface::PointArrays points_at(const std::vector<double>& x) const;
    void find(const std::vector<double>& start, const std::vector<double>& end);
    bool is_excluded(const surface::ContactPair& pair) const;
    double friction_of(const surface::ContactPair& pair) const;

    ContactSetting setting;
    surface::BarrierSettings barrier;
    surface::ContactSearch search;
    std::vector<surface::ContactPair> pairs;
    std::vector<std::array<int, 4>> excluded;  // sorted
    std::vector<double> step_start;
    std::vector<double> segment_end;
    std::vector<surface::FrictionPair> friction;
    std::vector<surface::BarrierTerm> barrier_terms;
    std::vector<surface::PairFriction> friction_terms;
};

}  // namespace Vornu::implicit
