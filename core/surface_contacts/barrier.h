#pragma once
// The barrier energy that keeps surfaces apart: added to the implicit step's energy, it is
// zero beyond the activation distance d^ (the world's thickness) and grows without bound as
// two primitives close in, so a line search that never lets a distance reach zero (core/
// surface_contacts/step_bound.h) keeps every iterate free of intersections.
//
// On squared distances. With s = d^2 - r^2 (r the collider's radius, 0 between cloth
// surfaces) and s^ = (r + d^)^2 - r^2, the pair's energy is
//   E = kappa m(X) b(sigma),   sigma = s / s^,   b(sigma) = -(sigma - 1)^2 ln sigma  (0 < sigma < 1)
// and 0 for sigma >= 1. b is the published barrier -(x - x^)^2 ln(x / x^) on squared
// distances divided by x^2: kappa is then an energy (J) whatever the activation distance,
// and the squared distance needs no square root, so its derivatives are polynomial. b, b'
// and b'' all vanish at sigma = 1 (C2 activation):
//   b'(sigma)  = -2 (sigma - 1) ln sigma - (sigma - 1)^2 / sigma
//   b''(sigma) = -2 ln sigma - 4 (sigma - 1) / sigma + (sigma - 1)^2 / sigma^2
// The radius enters only through s and s^: d > r is the same as s > 0, and the activation
// d < r + d^ the same as sigma < 1, so a sphere is the barrier of its centre with offset r.
//
// Mollifier. An edge-edge pair's closest-feature form switches as its edges turn parallel,
// where the line-line distance is not smooth. Its energy is multiplied by
//   m(X) = (2 - X / eps_x) X / eps_x  for X = |ea x eb|^2 < eps_x,   1 otherwise,
//   m' = 2 / eps_x - 2 X / eps_x^2,   m'' = -2 / eps_x^2,
// with eps_x = 1e-3 |ea|^2 |eb|^2 at rest, so the energy stays C1 as the pair turns.
//
// Derivatives, by the chain rule from grad s and hess s (core/surface_contacts/
// primitive_distance.h):
//   grad Eb = kappa b' grad s / s^,   hess Eb = kappa (b'' grad s grad s^T / s^^2 + b' hess s / s^)
//   grad E = m grad Eb + Eb m' grad X
//   hess E = m hess Eb + m' (grad X grad Eb^T + grad Eb grad X^T) + Eb (m'' grad X grad X^T + m' hess X)
// The pair's Hessian is then projected to positive semi-definite over the points its form
// reads (6 x 6 for two points, 9 x 9 for three, 12 x 12 for four or when mollified): its
// eigenvalues clamped at zero, through an eigenproblem of three fewer dimensions, since no
// translation of all the points changes the energy.
//
// Per pair. A pair's activation distance is d^ capped at its activation_limit (core/
// surface_contacts/contact_pair.h): cloth primitives that lie closer than the thickness at
// rest only meet the barrier once they come closer than a share of that. Such a pair's kappa
// is scaled by its activation over d^, so that at half its activation it pushes with the same
// force as a pair of full activation at half the thickness (the force there is
// kappa (-b'(1/4)) / activation).
//
// The normal force a pair exerts, which friction lags: lambda = -dE/dd = -kappa m b'(sigma) 2d / s^.
#include <vector>

#include "core/surface_contacts/contact_pair.h"
#include "core/surface_contacts/primitive_distance.h"

namespace Vornu::surface {

double barrier(double sigma);
double barrier_first(double sigma);
double barrier_second(double sigma);

double mollifier(double x, double threshold);

struct BarrierSettings {
    double activation = 0.0;  // d^, m: the world's thickness
    double stiffness = 0.0;   // kappa, J
};

// s^ of a pair with this radius.
inline double activation_squared(double activation, double radius) { return activation * (2.0 * radius + activation); }

// The pair's activation distance and its barrier's kappa.
inline BarrierSettings pair_settings(const ContactPair& pair, const BarrierSettings& settings) {
    if (!(pair.activation_limit < settings.activation)) return settings;
    return {pair.activation_limit, settings.stiffness * (pair.activation_limit / settings.activation)};
}

// One active pair's share of the energy, its gradient over the pair's 12 coordinates (slot
// order, core/surface_contacts/contact_pair.h) and its Hessian projected to semi-definite.
struct PairBarrier {
    double energy = 0.0;
    Vector12 gradient;
    Matrix12 hessian;
};

// The pair's energy: 0 when inactive, +infinity when its surfaces touch or cross (s <= 0).
double pair_barrier_energy(const ContactPair& pair, const PointArrays& points, const BarrierSettings& settings);
// Fills out and returns true when the pair is active (0 < sigma < 1); returns false and
// writes nothing otherwise. The pair must not touch (s > 0).
bool pair_barrier_derivatives(const ContactPair& pair, const PointArrays& points, const BarrierSettings& settings,
                              PairBarrier& out);
// lambda >= 0, the force (N) with which the pair pushes its primitives apart; 0 when inactive.
double pair_normal_force(const ContactPair& pair, const PointArrays& points, const BarrierSettings& settings);
// d - r of the pair: the gap between its surfaces (negative once they cross).
double pair_gap(const ContactPair& pair, const PointArrays& points);

// The whole barrier: the sum over the pairs, independent of the thread count.
double barrier_energy(const std::vector<ContactPair>& pairs, const PointArrays& points,
                      const BarrierSettings& settings);

struct BarrierTerm {
    int pair = 0;  // index into the pair list
    PairBarrier value;
};
// The active pairs' terms, in pair order, computed in parallel; out keeps its capacity.
void barrier_terms(const std::vector<ContactPair>& pairs, const PointArrays& points, const BarrierSettings& settings,
                   std::vector<BarrierTerm>& out);

// The smallest gap over the pairs (+infinity for none): for choosing or raising kappa.
double smallest_gap(const std::vector<ContactPair>& pairs, const PointArrays& points);

// kappa with which one point-point pair (r = 0) carries a load (N) at a gap of d^ / 2: a
// scale for the stiffness, e.g. from a vertex's weight, so that resting cloth settles about
// half the thickness apart whatever the mesh spacing.
double barrier_stiffness_for_load(double load, double activation);

}  // namespace Vornu::surface
