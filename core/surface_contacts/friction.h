#pragma once
// Friction between surfaces in contact, as a dissipative potential the Newton solver
// minimises with the rest of the step, lagged: the contact's normal force, closest points
// and tangent plane are taken once (from the previous step or Newton iteration) and held
// fixed while x varies (Li et al. 2020, incremental potential contact).
//
// For a pair, w are the closest-point weights (sum_i w_i x_i is the vector between its
// closest points) and P = [t1 t2] an orthonormal basis of the plane perpendicular to that
// vector, both lagged. The tangential slip over the step is
//   u = P^T sum_i w_i (x_i - x_i^t)   (x^t: positions at the step's start, a 2-vector)
// and the potential
//   D = mu lambda f0(|u|),   f0(y) = -y^3 / (3 eps^2) + y^2 / eps + eps / 3  (y < eps),  y beyond,
// where eps = eps_v h is the slip below which the contact sticks. f1 = f0' rises smoothly
// from 0 to 1 over [0, eps] (static friction, a stiff spring of rate 2 mu lambda / eps) and
// is 1 beyond (kinetic friction, force mu lambda):
//   f1(y) = -y^2 / eps^2 + 2y / eps  (y < eps),  1 beyond.
// Gradient and Hessian, with Gamma = [w_0 I  w_1 I  w_2 I  w_3 I] (3 x 12):
//   grad D = mu lambda Gamma^T P (f1(y) / y) u
//   hess D = mu lambda Gamma^T P M P^T Gamma,   M = (f1 / y) I + ((f1' y - f1) / y^3) u u^T
// M is positive semi-definite on both sides: for y >= eps, M = (I - u u^T / y^2) / y; below,
// M = (2/eps - y/eps^2) I - u u^T / (eps^2 y), with eigenvalues 2(eps - y)/eps^2 along u and
// 2/eps - y/eps^2 across it, both >= 0, and M -> (2/eps) I as y -> 0. No projection is needed.
// The Hessian is the outer product of w with itself times the 3 x 3 block P M P^T.
#include <array>
#include <vector>

#include "core/surface_contacts/barrier.h"
#include "core/surface_contacts/contact_pair.h"
#include "core/surface_contacts/primitive_distance.h"

namespace Vornu::surface {

double friction_f0(double y, double eps);
double friction_f1(double y, double eps);

// What friction keeps of a contact pair between lags.
struct FrictionPair {
    std::array<int, 4> points{};     // the pair's point references, slot order
    std::array<double, 4> weights{};  // closest-point weights w
    Eigen::Matrix<double, 3, 2> basis;  // P
    double normal_force = 0.0;        // lambda, N
    double coefficient = 0.0;         // mu
};

// The lagged pair at the given positions, with its normal force and coefficient (mu: the
// cloth material's between cloth surfaces, the collider's against a collider). A pair whose
// closest points coincide has no tangent plane; it is given an arbitrary one.
FrictionPair lag_friction(const ContactPair& pair, const PointArrays& points, double normal_force, double coefficient);
// Lags every pair whose barrier is active, with its normal force from the barrier and the
// coefficient coefficient_of(pair); out keeps its capacity.
template <class Coefficient>
void lag_friction_pairs(const std::vector<ContactPair>& pairs, const PointArrays& points,
                        const BarrierSettings& settings, Coefficient&& coefficient_of, std::vector<FrictionPair>& out);

struct PairFriction {
    double energy = 0.0;
    Vector12 gradient;
    Matrix12 hessian;  // positive semi-definite
};

// D, its gradient and Hessian over the pair's 12 coordinates at points, with step_start the
// positions at the step's start (x^t, and the colliders' points at the previous pose) and
// eps = eps_v h (m).
double pair_friction_energy(const FrictionPair& pair, const PointArrays& points, const PointArrays& step_start, double eps);
void pair_friction_derivatives(const FrictionPair& pair, const PointArrays& points, const PointArrays& step_start,
                               double eps, PairFriction& out);
// The sum over the pairs, independent of the thread count.
double friction_energy(const std::vector<FrictionPair>& pairs, const PointArrays& points, const PointArrays& step_start,
                       double eps);
// Every pair's derivatives, out[k] for pairs[k], computed in parallel; out keeps its capacity.
void friction_terms(const std::vector<FrictionPair>& pairs, const PointArrays& points, const PointArrays& step_start,
                    double eps, std::vector<PairFriction>& out);

template <class Coefficient>
void lag_friction_pairs(const std::vector<ContactPair>& pairs, const PointArrays& points,
                        const BarrierSettings& settings, Coefficient&& coefficient_of, std::vector<FrictionPair>& out) {
    out.clear();
    for (const ContactPair& pair : pairs) {
        const double lambda = pair_normal_force(pair, points, settings);
        if (lambda > 0.0) out.push_back(lag_friction(pair, points, lambda, coefficient_of(pair)));
    }
}

}  // namespace Vornu::surface
