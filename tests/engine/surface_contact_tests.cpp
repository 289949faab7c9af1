// Engine-level tests of the surface-contact kernels (core/surface_contacts/), for what
// Python cannot see: distances against a brute-force sampler, derivatives against finite
// differences, the step bound against dense sampling of trajectories, the candidate search
// against a search of every pair, friction, and the exact predicates against integer
// arithmetic. Run by tests/test_surface_contact_kernels.py.
//
//     surface_contact_tests [group ...]     (no group: all of them)
//     surface_contact_tests --list          (the groups' names, one a line)
//
// Prints every failed check and exits with 1 when any failed.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/surface_contacts/barrier.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/contact_search.h"
#include "core/surface_contacts/exact_predicates.h"
#include "core/surface_contacts/friction.h"
#include "core/surface_contacts/primitive_distance.h"
#include "core/surface_contacts/step_bound.h"
#include "core/surface_contacts/surface_mesh.h"

using namespace Vornu;
using namespace Vornu::surface;

namespace {

int failures = 0;

#define CHECK(condition, ...)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            ++failures;                                                                  \
            std::printf("%s:%d: failed: %s: ", __FILE__, __LINE__, #condition);          \
            std::printf(__VA_ARGS__);                                                    \
            std::printf("\n");                                                           \
        }                                                                                \
    } while (0)

using Points4 = std::array<Vector3, 4>;

Vector3 random_point(std::mt19937& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> u(-scale, scale);
    return Vector3(u(rng), u(rng), u(rng));
}

// The pair's four points as cloth vertices 0 to 3 of one array.
struct LocalPair {
    std::vector<double> coords = std::vector<double>(12);
    ContactPair pair;

    LocalPair(PairKind kind, const Points4& x, double radius = 0.0, double eps_x = 0.0) {
        pair.points = {0, 1, 2, 3};
        pair.kind = kind;
        pair.radius = radius;
        pair.mollifier_threshold = eps_x;
        set(x);
    }
    void set(const Points4& x) {
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) coords[3 * i + k] = x[i][k];
    }
    PointArrays arrays() const { return {coords.data(), nullptr}; }
};

Points4 moved(const Points4& x, int coordinate, double h) {
    Points4 y = x;
    y[coordinate / 3][coordinate % 3] += h;
    return y;
}

// Central differences of a scalar function of the 12 coordinates.
Vector12 numeric_gradient(const std::function<double(const Points4&)>& f, const Points4& x, double h) {
    Vector12 g;
    for (int c = 0; c < 12; ++c) g[c] = (f(moved(x, c, h)) - f(moved(x, c, -h))) / (2.0 * h);
    return g;
}

Matrix12 numeric_hessian(const std::function<Vector12(const Points4&)>& grad, const Points4& x, double h) {
    Matrix12 m;
    for (int c = 0; c < 12; ++c) m.col(c) = (grad(moved(x, c, h)) - grad(moved(x, c, -h))) / (2.0 * h);
    return 0.5 * (m + m.transpose());
}

double relative_error(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    return (a - b).cwiseAbs().maxCoeff() / std::max(1e-300, std::max(a.cwiseAbs().maxCoeff(), b.cwiseAbs().maxCoeff()));
}

// ---------------------------------------------------------------------------------------
// Distances

// Brute force: the smallest squared distance over a fine sampling of both primitives.
double sampled_squared_distance(PairKind kind, const Points4& x) {
    const int n = 160;
    double best = INFINITY;
    if (kind == PairKind::PointTriangle) {
        for (int i = 0; i <= n; ++i)
            for (int j = 0; i + j <= n; ++j) {
                const double a = double(i) / n, b = double(j) / n;
                best = std::min(best, (x[0] - (x[1] + a * (x[2] - x[1]) + b * (x[3] - x[1]))).squaredNorm());
            }
    } else {
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const double s = double(i) / n, t = double(j) / n;
                best = std::min(best, ((x[0] + s * (x[1] - x[0])) - (x[2] + t * (x[3] - x[2]))).squaredNorm());
            }
    }
    return best;
}

// Configurations that stress the classification: generic, nearly parallel edges, a point
// near an edge's line, coplanar, and a triangle of almost no area.
Points4 random_configuration(std::mt19937& rng, int variant) {
    Points4 x{random_point(rng), random_point(rng), random_point(rng), random_point(rng)};
    switch (variant % 5) {
        case 1:  // nearly parallel second edge
            x[3] = x[2] + (x[1] - x[0]) * 0.7 + random_point(rng, 1e-6);
            break;
        case 2:  // first point near the line of the others
            x[0] = x[1] + 1.3 * (x[2] - x[1]) + random_point(rng, 1e-3);
            break;
        case 3:  // all four nearly coplanar
            x[3] = x[1] + 0.4 * (x[2] - x[1]) + 0.8 * (x[0] - x[1]) + random_point(rng, 1e-9);
            break;
        case 4:  // a sliver
            x[3] = x[1] + 0.5 * (x[2] - x[1]) + random_point(rng, 1e-8);
            break;
        default:
            break;
    }
    return x;
}

void test_distances() {
    std::mt19937 rng(7);
    for (int k = 0; k < 400; ++k) {
        const PairKind kind = k % 2 ? PairKind::EdgeEdge : PairKind::PointTriangle;
        const Points4 x = random_configuration(rng, k / 2);
        const ClosestFeatures f = closest_features(kind, x);
        const double s = squared_distance(f, x);
        CHECK(std::fabs(f.squared - s) <= 1e-12 * (1.0 + s), "case %d: found %.17g, form gives %.17g", k, f.squared, s);
        const double sampled = sampled_squared_distance(kind, x);
        // The kernel's distance is the minimum: no sample is closer, and the closest sample
        // is within the sampling's spacing of it.
        CHECK(s <= sampled + 1e-12, "case %d: kernel %.17g above a sample %.17g", k, s, sampled);
        CHECK(std::sqrt(sampled) - std::sqrt(s) < 2e-2, "case %d: kernel %.17g far below sampling %.17g", k, s, sampled);
        // The closest-point weights give the vector between the closest points.
        const std::array<double, 4> w = closest_point_weights(f, x);
        Vector3 between = Vector3::Zero();
        for (int i = 0; i < 4; ++i) between += w[i] * x[i];
        CHECK(std::fabs(between.squaredNorm() - s) <= 1e-9 * (1.0 + s), "case %d: weights give %.17g, distance %.17g",
              k, between.squaredNorm(), s);
    }

    // Which features, case by case.
    struct Case {
        const char* name;
        PairKind kind;
        Points4 x;
        DistanceForm form;
        std::array<int, 2> first_slots;
    };
    const Vector3 o(0, 0, 0), ex(1, 0, 0), ey(0, 1, 0);
    const Case cases[] = {
        {"point over the triangle", PairKind::PointTriangle, {Vector3(0.2, 0.2, 1), o, ex, ey}, DistanceForm::PointPlane, {0, 1}},
        {"point beyond a corner", PairKind::PointTriangle, {Vector3(2, -1, 0.5), o, ex, ey}, DistanceForm::PointPoint, {0, 2}},
        {"point beside an edge", PairKind::PointTriangle, {Vector3(0.5, -1, 0), o, ex, ey}, DistanceForm::PointLine, {0, 1}},
        {"point beside the hypotenuse", PairKind::PointTriangle, {Vector3(1, 1, 0.1), o, ex, ey}, DistanceForm::PointLine, {0, 2}},
        {"crossing edges", PairKind::EdgeEdge, {Vector3(-1, 0, 0), ex, Vector3(0, -1, 1), Vector3(0, 1, 1)}, DistanceForm::LineLine, {0, 1}},
        {"parallel edges", PairKind::EdgeEdge, {o, ex, Vector3(0.5, 0, 1), Vector3(1.5, 0, 1)}, DistanceForm::PointLine, {1, 2}},
        {"an edge ending beside the other", PairKind::EdgeEdge, {Vector3(-1, 0, 0), ex, Vector3(0, 0.5, 0.1), Vector3(0, 2, 0.1)},
         DistanceForm::PointLine, {2, 0}},
        {"edges end to end", PairKind::EdgeEdge, {o, ex, Vector3(2, 1, 0), Vector3(3, 2, 0)}, DistanceForm::PointPoint, {1, 2}},
        {"plane pair far outside its points", PairKind::PointPlane, {Vector3(5, 7, 2), o, ex, ey}, DistanceForm::PointPlane, {0, 1}},
    };
    for (const Case& c : cases) {
        const ClosestFeatures f = closest_features(c.kind, c.x);
        CHECK(f.form == c.form && f.slots[0] == c.first_slots[0] && f.slots[1] == c.first_slots[1],
              "%s: form %d slots %d %d", c.name, int(f.form), f.slots[0], f.slots[1]);
    }
}

void test_distance_derivatives() {
    std::mt19937 rng(11);
    for (int k = 0; k < 200; ++k) {
        const PairKind kind = k % 2 ? PairKind::EdgeEdge : PairKind::PointTriangle;
        const Points4 x = random_configuration(rng, k % 3 == 2 ? 0 : k / 2);
        // The derivatives of the form that applies here, with the features held.
        const ClosestFeatures f = closest_features(kind, x);
        Vector12 g;
        Matrix12 h;
        squared_distance_derivatives(f, x, g, h);
        auto value = [&](const Points4& y) { return squared_distance(f, y); };
        auto gradient = [&](const Points4& y) {
            Vector12 gy;
            Matrix12 hy;
            squared_distance_derivatives(f, y, gy, hy);
            return gy;
        };
        const double eg = relative_error(g, numeric_gradient(value, x, 1e-6));
        const double eh = relative_error(h, numeric_hessian(gradient, x, 1e-6));
        CHECK(eg < 1e-6 && eh < 1e-5, "case %d (form %d): gradient error %.3g, Hessian error %.3g", k, int(f.form), eg, eh);
    }
    for (int k = 0; k < 50; ++k) {
        const Points4 x{random_point(rng), random_point(rng), random_point(rng), random_point(rng)};
        Vector12 g;
        Matrix12 h;
        edge_cross_squared_derivatives(x, g, h);
        auto gradient = [&](const Points4& y) {
            Vector12 gy;
            Matrix12 hy;
            edge_cross_squared_derivatives(y, gy, hy);
            return gy;
        };
        CHECK(relative_error(g, numeric_gradient(edge_cross_squared, x, 1e-6)) < 1e-6 &&
                  relative_error(h, numeric_hessian(gradient, x, 1e-6)) < 1e-6,
              "edge cross case %d", k);
    }
}

// ---------------------------------------------------------------------------------------
// Barrier

Matrix12 clamped(const Matrix12& h) {
    Eigen::SelfAdjointEigenSolver<Matrix12> eigen(h);
    return eigen.eigenvectors() * eigen.eigenvalues().cwiseMax(0.0).asDiagonal() * eigen.eigenvectors().transpose();
}

void test_barrier_function() {
    for (double sigma : {1e-6, 1e-3, 0.1, 0.5, 0.9, 0.999}) {
        const double h = 1e-6 * sigma;
        const double d1 = (barrier(sigma + h) - barrier(sigma - h)) / (2 * h);
        const double d2 = (barrier_first(sigma + h) - barrier_first(sigma - h)) / (2 * h);
        CHECK(std::fabs(d1 - barrier_first(sigma)) <= 1e-6 * (1 + std::fabs(d1)), "b' at %g", sigma);
        CHECK(std::fabs(d2 - barrier_second(sigma)) <= 1e-5 * (1 + std::fabs(d2)), "b'' at %g", sigma);
        CHECK(barrier(sigma) > 0 && barrier_first(sigma) < 0 && barrier_second(sigma) > 0, "shape at %g", sigma);
    }
    // C2 at the activation distance, 0 beyond it, unbounded at contact.
    CHECK(barrier(1.0) == 0.0 && barrier_first(1.0) == 0.0 && barrier_second(1.0) == 0.0 && barrier(2.0) == 0.0, "beyond");
    CHECK(std::fabs(barrier_second(1.0 - 1e-9)) < 1e-7, "b'' continuous at 1: %g", barrier_second(1.0 - 1e-9));
    CHECK(std::isinf(barrier(0.0)) && barrier(1e-300) > 1e2, "unbounded");
}

void test_pair_barrier() {
    std::mt19937 rng(3);
    const BarrierSettings settings{1e-3, 2.5};
    int active = 0;
    for (int k = 0; k < 300; ++k) {
        // Pairs a fraction of a millimetre apart, with and without a radius, and edge pairs
        // close to parallel (mollified).
        const int variant = k % 6;
        const PairKind kind = variant < 2 ? PairKind::PointTriangle : (variant < 5 ? PairKind::EdgeEdge : PairKind::PointPlane);
        const double radius = variant == 1 || variant == 3 ? 0.02 : 0.0;
        const double spacing = 0.01;
        Points4 x;
        const double gap = radius + std::uniform_real_distribution<double>(0.05e-3, 0.95e-3)(rng);
        if (kind == PairKind::EdgeEdge) {
            const Vector3 a = random_point(rng).normalized() * spacing;
            Vector3 b = random_point(rng).normalized() * spacing;
            if (variant == 4) b = (a + random_point(rng, 2e-2 * spacing)).normalized() * spacing;  // within 2 degrees
            Vector3 n = a.cross(b);
            if (n.norm() < 1e-12) n = a.unitOrthogonal();
            n.normalize();
            x = {-0.5 * a, 0.5 * a, gap * n - 0.3 * b, gap * n + 0.7 * b};
        } else {
            x = {Vector3(0.2 * spacing, 0.3 * spacing, gap), Vector3::Zero(), Vector3(spacing, 0, 0), Vector3(0, spacing, 0)};
            for (Vector3& p : x) {
                const Vector3 r = random_point(rng, 0.05 * spacing);
                p += Vector3(r.x(), r.y(), 2e-3 * r.z());  // along the plane, barely out of it
            }
        }
        const double eps_x = kind == PairKind::EdgeEdge ? mollifier_threshold(spacing * spacing, spacing * spacing) : 0.0;
        LocalPair local(kind, x, radius, eps_x);
        PairBarrier out;
        if (!pair_barrier_derivatives(local.pair, local.arrays(), settings, out)) continue;
        ++active;
        auto energy = [&](const Points4& y) {
            LocalPair p(kind, y, radius, eps_x);
            return pair_barrier_energy(p.pair, p.arrays(), settings);
        };
        auto gradient = [&](const Points4& y) {
            LocalPair p(kind, y, radius, eps_x);
            PairBarrier o;
            o.gradient.setZero();
            pair_barrier_derivatives(p.pair, p.arrays(), settings, o);
            return o.gradient;
        };
        // Unprojected Hessian from the analytic gradient; the kernel's is its eigen-clamp.
        const double h = 1e-9;
        const Matrix12 hessian = numeric_hessian(gradient, x, h);
        CHECK(std::fabs(out.energy - energy(x)) <= 1e-12 * std::fabs(out.energy), "case %d energy", k);
        const double eg = relative_error(out.gradient, numeric_gradient(energy, x, h));
        const double eh = relative_error(out.hessian, clamped(hessian));
        CHECK(eg < 1e-5 && eh < 1e-4, "case %d (variant %d): gradient error %.3g, projected Hessian error %.3g", k,
              variant, eg, eh);
        const double lowest = Eigen::SelfAdjointEigenSolver<Matrix12>(out.hessian).eigenvalues().minCoeff();
        CHECK(lowest >= -1e-9 * out.hessian.cwiseAbs().maxCoeff(), "case %d: eigenvalue %.3g", k, lowest);
    }
    CHECK(active > 250, "only %d of 300 pairs were active", active);

    // The normal force is -dE/dd: move the point along the normal of a point-plane pair.
    const Points4 x{Vector3(0.1, 0.2, 4e-4), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()};
    LocalPair plane(PairKind::PointPlane, x);
    const double dd = 1e-9;
    LocalPair up(PairKind::PointPlane, moved(x, 2, dd));
    LocalPair down(PairKind::PointPlane, moved(x, 2, -dd));
    const double slope = (pair_barrier_energy(up.pair, up.arrays(), settings) -
                          pair_barrier_energy(down.pair, down.arrays(), settings)) / (2 * dd);
    const double lambda = pair_normal_force(plane.pair, plane.arrays(), settings);
    CHECK(std::fabs(lambda + slope) < 1e-6 * lambda, "normal force %.9g, -dE/dd %.9g", lambda, -slope);

    // The stiffness for a load: one pair at d^/2 carries exactly that load.
    const double load = 3.7e-3;
    const BarrierSettings loaded{1e-3, barrier_stiffness_for_load(load, 1e-3)};
    LocalPair half(PairKind::PointPlane, {Vector3(0.3, 0.3, 0.5e-3), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()});
    CHECK(std::fabs(pair_normal_force(half.pair, half.arrays(), loaded) - load) < 1e-12, "load");

    // Beyond the activation distance nothing; at contact, an infinite energy.
    LocalPair far(PairKind::PointPlane, {Vector3(0, 0, 1.5e-3), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()});
    PairBarrier unused;
    CHECK(pair_barrier_energy(far.pair, far.arrays(), settings) == 0.0 &&
              !pair_barrier_derivatives(far.pair, far.arrays(), settings, unused),
          "inactive pair");
    LocalPair touching(PairKind::PointPlane, {Vector3(0, 0, 0), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()});
    CHECK(std::isinf(pair_barrier_energy(touching.pair, touching.arrays(), settings)), "touching pair");
}

// Two edges turning through parallel: the distance has a kink there (the closest points jump
// from one end of the overlap to the other), which the mollifier smooths away: its energy
// has the same slope on both sides, the plain barrier does not.
void test_mollifier_smooths_the_parallel_kink() {
    const BarrierSettings settings{1e-3, 1.0};
    const double length = 0.01;
    auto energy = [&](double angle, double eps_x) {
        const Vector3 b0(0.003, 3e-4, 5e-4);
        const Points4 x{Vector3(0, 0, 0), Vector3(length, 0, 0), b0, b0 + length * Vector3(std::cos(angle), 0, std::sin(angle))};
        LocalPair p(PairKind::EdgeEdge, x, 0.0, eps_x);
        return pair_barrier_energy(p.pair, p.arrays(), settings);
    };
    const double eps_x = mollifier_threshold(length * length, length * length);
    const double d = 1e-6;
    auto slope_jump = [&](double eps) {
        return ((energy(d, eps) - energy(0, eps)) - (energy(0, eps) - energy(-d, eps))) / d;
    };
    const double plain_slope = std::fabs(energy(0, 0.0) - energy(-d, 0.0)) / d;
    CHECK(std::fabs(slope_jump(0.0)) > 0.5 * plain_slope && plain_slope > 0.0, "plain barrier: no kink (%.3g, %.3g)",
          slope_jump(0.0), plain_slope);
    CHECK(std::fabs(slope_jump(eps_x)) < 1e-3 * plain_slope, "mollified: slope jump %.3g of %.3g", slope_jump(eps_x),
          plain_slope);
    CHECK(energy(0.0, eps_x) == 0.0 && energy(0.5, eps_x) == energy(0.5, 0.0), "mollifier's range");
}

// ---------------------------------------------------------------------------------------
// Step bound

double gap_at(const ContactPair& pair, const Points4& x0, const Points4& x1, double t) {
    Points4 x;
    for (int i = 0; i < 4; ++i) x[i] = x0[i] + t * (x1[i] - x0[i]);
    LocalPair p(pair.kind, x, pair.radius);
    return pair_gap(p.pair, p.arrays());
}

// Checks a pair's bound: the gap stays positive over [0, t] (dense sampling).
double checked_bound(PairKind kind, const Points4& x0, const Points4& x1, double radius, const char* name,
                     const StepBoundSettings& settings = {}) {
    LocalPair a(kind, x0, radius);
    LocalPair b(kind, x1, radius);
    const double t = pair_step_bound(a.pair, a.arrays(), b.arrays(), settings);
    double smallest = INFINITY;
    for (int k = 0; k <= 4000; ++k) smallest = std::min(smallest, gap_at(a.pair, x0, x1, t * k / 4000.0));
    CHECK(t >= 0.0 && t <= 1.0 && smallest > 0.0, "%s: bound %.6g, smallest gap on the way %.3g", name, t, smallest);
    return t;
}

void test_step_bound() {
    std::mt19937 rng(5);
    // Random motions of random pairs, many of them crossing: never a touch before the bound.
    for (int k = 0; k < 300; ++k) {
        const PairKind kind = k % 2 ? PairKind::EdgeEdge : PairKind::PointTriangle;
        Points4 x0, x1;
        for (int i = 0; i < 4; ++i) {
            x0[i] = random_point(rng);
            x1[i] = x0[i] + random_point(rng, 1.5);
        }
        const double radius = k % 3 == 0 ? 0.05 : 0.0;
        LocalPair start(kind, x0, radius);
        if (pair_gap(start.pair, start.arrays()) <= 0.0) continue;
        checked_bound(kind, x0, x1, radius, "random motion");
    }

    const Vector3 o(0, 0, 0), ex(1, 0, 0), ey(0, 1, 0);
    // Head on into a triangle, through it at t = 0.5: stops before, within the last tenth
    // of the gap.
    {
        const Points4 x0{Vector3(0.2, 0.2, 1), o, ex, ey};
        const Points4 x1{Vector3(0.2, 0.2, -1), o, ex, ey};
        const double t = checked_bound(PairKind::PointTriangle, x0, x1, 0.0, "head on");
        CHECK(t < 0.5 && t > 0.4, "head on: %.6g", t);
    }
    // Through it at a slant (the gap shrinks at 0.9 times the bound on its rate): each
    // advance must stay short of the far side.
    {
        const Points4 x0{Vector3(0.2, 0.2, 0.1), o, ex, ey};
        const Points4 x1{Vector3(0.4, 0.2, -0.3), o, ex, ey};
        const double t = checked_bound(PairKind::PointTriangle, x0, x1, 0.0, "slanted");
        CHECK(t < 0.25, "slanted: %.6g", t);
    }
    // A 1 cm sphere's centre passing through the middle of a 1 m triangle, far from its
    // vertices and edges, and a thin capsule sweeping between two vertices of a cloth edge.
    {
        const Points4 x0{Vector3(0.25, 0.25, 0.5), o, ex, ey};
        const Points4 x1{Vector3(0.25, 0.25, -0.5), o, ex, ey};
        const double t = checked_bound(PairKind::PointTriangle, x0, x1, 0.01, "small sphere");
        CHECK(t < 0.49, "small sphere: %.6g", t);
        const Points4 e0{Vector3(-0.5, 0, 0), Vector3(0.5, 0, 0), Vector3(0, -1, 0.3), Vector3(0, 1, 0.3)};
        const Points4 e1{Vector3(-0.5, 0, 0), Vector3(0.5, 0, 0), Vector3(0, -1, -0.3), Vector3(0, 1, -0.3)};
        const double s = checked_bound(PairKind::EdgeEdge, e0, e1, 0.005, "thin capsule");
        CHECK(s < 0.5, "thin capsule: %.6g", s);
    }
    // A plane that translates: the exact bound.
    {
        const Points4 x0{Vector3(3, 4, 0.5), o, ex, ey};
        Points4 x1 = x0;
        for (int i = 1; i < 4; ++i) x1[i] += Vector3(2, 0, 1.5);  // the plane rises through the point
        x1[0] += Vector3(0.1, 0, 0);
        LocalPair a(PairKind::PointPlane, x0), b(PairKind::PointPlane, x1);
        const double t = pair_step_bound(a.pair, a.arrays(), b.arrays(), StepBoundSettings{});
        CHECK(std::fabs(t - 0.9 * 0.5 / 1.5) < 1e-15, "translating plane: %.17g", t);
    }
    // Sliding along a triangle at a small gap: many advances. A cap on them only shortens
    // the step.
    {
        const Points4 x0{Vector3(0.1, 0.1, 1e-4), o, ex, ey};
        const Points4 x1{Vector3(0.8, 0.1, 0.5e-4), o, ex, ey};
        const double full = checked_bound(PairKind::PointTriangle, x0, x1, 0.0, "sliding", StepBoundSettings{0.1, 100000});
        const double capped = checked_bound(PairKind::PointTriangle, x0, x1, 0.0, "sliding, capped", StepBoundSettings{0.1, 5});
        CHECK(full == 1.0 && capped > 0.0 && capped < full, "sliding: %.6g, capped %.6g", full, capped);
    }
    // Already touching: no step.
    {
        const Points4 x{Vector3(0.2, 0.2, 0), o, ex, ey};
        LocalPair a(PairKind::PointTriangle, x);
        CHECK(pair_step_bound(a.pair, a.arrays(), a.arrays(), StepBoundSettings{}) == 0.0, "touching");
    }
}

// ---------------------------------------------------------------------------------------
// Candidate search

struct Scene {
    SurfaceMesh mesh;
    ColliderSurfaces colliders;
    std::vector<double> x0, x1, y0, y1;
};

// An n x n grid of spacing h, crumpled by noise of the given size, moving by a random
// displacement, with a plane, a sphere, a capsule and a small mesh among it.
Scene crumpled_scene(int n, double h, double noise, double motion, unsigned seed) {
    std::mt19937 rng(seed);
    Scene s;
    std::vector<int> triangles;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const Vector3 p = Vector3(i * h, j * h, 0.0) + random_point(rng, noise);
            for (int k = 0; k < 3; ++k) s.x0.push_back(p[k]);
            const Vector3 q = p + random_point(rng, motion);
            for (int k = 0; k < 3; ++k) s.x1.push_back(q[k]);
        }
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    s.mesh = SurfaceMesh::from_triangles(n * n, triangles, s.x0.data());
    const double size = (n - 1) * h;
    s.colliders.add_plane(Vector3(0, 0, -0.5 * noise), Vector3(0, 0, 1), s.y0);
    s.colliders.add_sphere(Vector3(0.5 * size, 0.5 * size, 0.3 * noise), 0.2 * size, s.y0);
    s.colliders.add_capsule(Vector3(0, 0.3 * size, 0), Vector3(size, 0.35 * size, 0.1 * noise), 0.1 * h, s.y0);
    const std::vector<double> tet{0.2 * size, 0.2 * size, 0, 0.4 * size, 0.2 * size, 0, 0.2 * size, 0.4 * size, 0,
                                  0.2 * size, 0.2 * size, noise};
    s.colliders.add_mesh(tet, {0, 1, 2, 0, 1, 3, 1, 2, 3, 2, 0, 3}, s.y0);
    s.y1 = s.y0;
    s.colliders.place_sphere(1, Vector3(0.5 * size, 0.5 * size, 0.3 * noise) + Vector3(0.1 * h, 0, 0), s.y1);
    return s;
}

using PairKey = std::array<int, 5>;

PairKey key_of(const ContactPair& p) { return {int(p.kind), p.points[0], p.points[1], p.points[2], p.points[3]}; }

// Every pair the search may list (their boxes come within reach) and every pair it must
// (a sampling of the motion finds it within reach), from every primitive against every other.
struct Expected {
    std::set<PairKey> may;
    std::set<PairKey> must;
};

// How near a pair must come to be listed: between cloth surfaces, half its distance in the
// mesh's rest positions; against a collider, no limit.
double rest_limit(const SurfaceMesh& mesh, const ContactPair& p) {
    if (p.collider != -1 || !is_cloth_point(p.points[0]) || !is_cloth_point(p.points[2])) {
        return std::numeric_limits<double>::infinity();
    }
    return 0.5 * pair_gap(p, PointArrays{mesh.rest_positions.data(), nullptr});
}

Expected every_pair(const Scene& s, double reach) {
    const PointArrays a{s.x0.data(), s.y0.data()}, b{s.x1.data(), s.y1.data()};
    std::vector<ContactPair> all;
    auto add = [&](PairKind kind, std::array<int, 4> points, double radius) {
        ContactPair p;
        p.kind = kind;
        p.points = points;
        p.radius = radius;
        all.push_back(p);
    };
    const auto& tri = s.mesh.triangles;
    const auto& edge = s.mesh.edges;
    const int nv = s.mesh.vertex_count, nt = s.mesh.triangle_count(), ne = s.mesh.edge_count();
    for (int v = 0; v < nv; ++v)
        for (int t = 0; t < nt; ++t)
            if (tri[3 * t] != v && tri[3 * t + 1] != v && tri[3 * t + 2] != v)
                add(PairKind::PointTriangle, {v, tri[3 * t], tri[3 * t + 1], tri[3 * t + 2]}, 0.0);
    for (int i = 0; i < ne; ++i)
        for (int j = i + 1; j < ne; ++j) {
            const int a0 = edge[2 * i], a1 = edge[2 * i + 1], b0 = edge[2 * j], b1 = edge[2 * j + 1];
            if (a0 != b0 && a0 != b1 && a1 != b0 && a1 != b1) add(PairKind::EdgeEdge, {a0, a1, b0, b1}, 0.0);
        }
    for (const auto& col : s.colliders.colliders()) {
        const int p = collider_point_ref(col.first_point);
        if (col.shape == ColliderShape::Plane) {
            for (int v = 0; v < nv; ++v) add(PairKind::PointPlane, {v, p, p - 1, p - 2}, 0.0);
            continue;
        }
        for (int k = 0; k < col.point_count; ++k)
            for (int t = 0; t < nt; ++t)
                add(PairKind::PointTriangle, {p - k, tri[3 * t], tri[3 * t + 1], tri[3 * t + 2]}, col.radius);
        for (int e = col.first_edge; e < col.first_edge + col.edge_count; ++e)
            for (int i = 0; i < ne; ++i)
                add(PairKind::EdgeEdge, {edge[2 * i], edge[2 * i + 1], collider_point_ref(s.colliders.edges()[2 * e]),
                                         collider_point_ref(s.colliders.edges()[2 * e + 1])}, col.radius);
        for (int t = col.first_triangle; t < col.first_triangle + col.triangle_count; ++t) {
            const auto& ct = s.colliders.triangles();
            for (int v = 0; v < nv; ++v)
                add(PairKind::PointTriangle, {v, collider_point_ref(ct[3 * t]), collider_point_ref(ct[3 * t + 1]),
                                              collider_point_ref(ct[3 * t + 2])}, 0.0);
        }
    }
    Expected expected;
    std::vector<double> xt(s.x0.size()), yt(s.y0.size());
    for (const ContactPair& p : all) {
        Box box0 = Box::of(a.at(p.points[0]), b.at(p.points[0]));
        Box box1 = Box::of(a.at(p.points[1]), b.at(p.points[1]));
        const int first = p.kind == PairKind::EdgeEdge ? 2 : 1;
        for (int i = 1; i < first; ++i) box0 = box0.merged(Box::of(a.at(p.points[i]), b.at(p.points[i])));
        box1 = Box::of(a.at(p.points[first]), b.at(p.points[first]));
        for (int i = first + 1; i < 4; ++i) box1 = box1.merged(Box::of(a.at(p.points[i]), b.at(p.points[i])));
        // Planes are unbounded: any vertex may be listed.
        if (p.kind == PairKind::PointPlane || box0.inflated(reach + p.radius).overlaps(box1)) expected.may.insert(key_of(p));
    }
    for (int k = 0; k <= 20; ++k) {
        const double t = k / 20.0;
        for (std::size_t i = 0; i < xt.size(); ++i) xt[i] = s.x0[i] + t * (s.x1[i] - s.x0[i]);
        for (std::size_t i = 0; i < yt.size(); ++i) yt[i] = s.y0[i] + t * (s.y1[i] - s.y0[i]);
        const PointArrays at{xt.data(), yt.data()};
        for (const ContactPair& p : all)
            if (pair_gap(p, at) < std::min(reach, rest_limit(s.mesh, p))) expected.must.insert(key_of(p));
    }
    return expected;
}

void test_search() {
    for (const auto& [noise, motion, reach] : {std::array<double, 3>{0.004, 0.0, 0.002}, {0.01, 0.004, 0.001}, {0.02, 0.02, 0.0}, {0.003, 0.0, 0.01}}) {
        const Scene s = crumpled_scene(14, 0.01, noise, motion, 17);
        const PointArrays a{s.x0.data(), s.y0.data()}, b{s.x1.data(), s.y1.data()};
        std::vector<std::vector<ContactPair>> by_threads;
        for (int threads : {1, 2, 3}) {
            omp_set_num_threads(threads);
            ContactSearch search;
            by_threads.emplace_back();
            search.find(s.mesh, s.colliders, a, b, reach, by_threads.back());
        }
        omp_set_num_threads(2);
        const std::vector<ContactPair>& found = by_threads[0];
        std::set<PairKey> keys;
        for (const ContactPair& p : found) keys.insert(key_of(p));
        const Expected expected = every_pair(s, reach);
        CHECK(keys.size() == found.size(), "noise %g: %zu pairs listed twice", noise, found.size() - keys.size());
        std::vector<PairKey> missed, extra;
        std::set_difference(expected.must.begin(), expected.must.end(), keys.begin(), keys.end(), std::back_inserter(missed));
        std::set_difference(keys.begin(), keys.end(), expected.may.begin(), expected.may.end(), std::back_inserter(extra));
        CHECK(missed.empty() && extra.empty() && expected.must.size() > 100,
              "noise %g motion %g: %zu found, %zu must be, %zu missed, %zu beyond reach", noise, motion, keys.size(),
              expected.must.size(), missed.size(), extra.size());
        bool same = true;
        for (const auto& other : by_threads)
            for (std::size_t k = 0; k < found.size() && same; ++k)
                same = other.size() == found.size() && key_of(other[k]) == key_of(found[k]);
        CHECK(same, "noise %g: the list depends on the thread count", noise);
        // The documented order: the cloth's point-triangle pairs, its edge pairs, then the
        // colliders' in collider order.
        auto rank = [](const ContactPair& p) { return p.collider == -1 ? int(p.kind == PairKind::EdgeEdge) : 2 + p.collider; };
        bool ordered = true;
        for (std::size_t k = 1; k < found.size(); ++k) ordered &= rank(found[k - 1]) <= rank(found[k]);
        CHECK(ordered, "noise %g: the list is out of order", noise);
        bool limited = true;
        for (const ContactPair& p : found) limited &= p.activation_limit == rest_limit(s.mesh, p);
        CHECK(limited, "noise %g: a pair's activation limit is not half its distance at rest", noise);
    }
}

// One search kept over a sequence of motions (a sheet falling onto the colliders as it
// crumples a little, then deforming by more than the slack) lists exactly what a fresh
// search lists at every call, and walks its grids again only when the slack is used up.
void test_kept_candidates() {
    Scene s = crumpled_scene(14, 0.01, 0.006, 0.0, 23);
    // Start 2 cm above the colliders, so that the sheet falls into their reach.
    for (std::size_t i = 2; i < s.x1.size(); i += 3) s.x1[i] += 0.02;
    std::mt19937 rng(29);
    ContactSearch kept(1.0);  // a slack of the whole reach, 2 mm
    const double reach = 0.002;
    int calls = 0;
    for (int k = 0; k < 12; ++k) {
        // Down by 3 mm a call, each vertex off that by up to 0.2 mm; from the ninth call on,
        // by up to 3 mm.
        const double wobble = k < 8 ? 0.0002 : 0.003;
        std::vector<double> next = s.x1;
        for (std::size_t i = 0; i < next.size(); ++i) next[i] += (i % 3 == 2 ? -0.003 : 0.0) + wobble * random_point(rng).x();
        s.x0 = s.x1;
        s.x1 = next;
        const PointArrays a{s.x0.data(), s.y0.data()}, b{s.x1.data(), s.y1.data()};
        std::vector<ContactPair> reused, fresh;
        kept.find(s.mesh, s.colliders, a, b, reach, reused);
        ContactSearch().find(s.mesh, s.colliders, a, b, reach, fresh);
        bool same = reused.size() == fresh.size();
        for (std::size_t p = 0; same && p < fresh.size(); ++p) same = key_of(reused[p]) == key_of(fresh[p]);
        CHECK(same && !fresh.empty(), "call %d: %zu pairs kept, %zu fresh", k, reused.size(), fresh.size());
        ++calls;
    }
    CHECK(kept.walks() >= 2 && kept.walks() <= 6, "%ld walks in %d calls", kept.walks(), calls);
}

// Thickness is a distance between surfaces, not a multiple of the spacing. A sheet of 2 mm
// cells feels nothing of itself at its rest shape, at a thickness of 1 mm or of five cells:
// a pair acts only within half its primitives' distance at rest. Folded over onto itself
// 0.6 mm apart (the rest positions still the level sheet's), the layers' pairs act, those
// from far apart in the sheet at the whole thickness, those from near the fold within half
// their distance at rest; and a pair so limited pushes at half its limit as hard as a pair
// of full activation at half the thickness.
void test_rest_limits() {
    const int n = 20;
    const double h = 0.002;
    std::vector<double> x;
    std::vector<int> triangles;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) x.insert(x.end(), {i * h, j * h, 0.0});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j, b = a + 1, c = a + n + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    const SurfaceMesh mesh = SurfaceMesh::from_triangles((n + 1) * (n + 1), triangles, x.data());
    const PointArrays at{x.data(), nullptr};
    for (double thickness : {1e-3, 5 * h}) {
        ContactSearch search;
        std::vector<ContactPair> pairs;
        search.find(mesh, ColliderSurfaces{}, at, at, thickness, pairs);
        CHECK(pairs.empty(), "%zu pairs at rest at %g m", pairs.size(), thickness);
    }

    // Rows i > n / 2 turned over about the line i = n / 2 onto the rows below, 0.6 mm above
    // them, the fold a half cylinder.
    const double gap = 0.6e-3, fold = 0.5 * n * h;
    std::vector<double> folded = x;
    for (int v = 0; v < mesh.vertex_count; ++v) {
        const double over = x[3 * v] - fold;
        if (over <= 0.0) continue;
        const double turn = std::min(over / (0.5 * gap), M_PI);
        const double beyond = std::max(0.0, over - M_PI * 0.5 * gap);
        folded[3 * v] = fold + 0.5 * gap * std::sin(turn) - beyond;
        folded[3 * v + 2] = 0.5 * gap * (1.0 - std::cos(turn));
    }
    const double thickness = 1e-3;
    const PointArrays now{folded.data(), nullptr};
    ContactSearch search;
    std::vector<ContactPair> pairs;
    search.find(mesh, ColliderSurfaces{}, now, now, thickness, pairs);
    int full = 0, limited = 0, acting = 0;
    for (const ContactPair& p : pairs) {
        (p.activation_limit < thickness ? limited : full) += 1;
        acting += pair_barrier_energy(p, now, BarrierSettings{thickness, 1.0}) > 0.0;
    }
    CHECK(full > 100 && limited > 10 && acting > 100, "folded: %d pairs at the thickness, %d limited, %d acting", full,
          limited, acting);

    ContactPair capped;
    capped.kind = PairKind::PointPlane;
    capped.points = {0, 1, 2, 3};
    capped.activation_limit = 0.4e-3;
    const BarrierSettings settings{thickness, barrier_stiffness_for_load(2.0, thickness)};
    LocalPair half(PairKind::PointPlane, {Vector3(0.3, 0.3, 0.2e-3), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()});
    const double force = pair_normal_force(capped, half.arrays(), settings);
    CHECK(std::fabs(force - 2.0) < 1e-12, "a limited pair at half its limit pushes with %.15g N, not 2 N", force);
    LocalPair beyond(PairKind::PointPlane, {Vector3(0.3, 0.3, 0.5e-3), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()});
    CHECK(pair_barrier_energy(capped, beyond.arrays(), settings) == 0.0, "a limited pair acts beyond its limit");
}

// ---------------------------------------------------------------------------------------
// Friction

void test_friction() {
    std::mt19937 rng(9);
    const double eps = 1e-4;
    for (int k = 0; k < 100; ++k) {
        const Points4 lagged{Vector3(0.002, 0.003, 4e-4), Vector3::Zero(), Vector3(0.01, 0, 0), Vector3(0, 0.01, 0)};
        LocalPair pair(PairKind::PointTriangle, lagged);
        const FrictionPair f = lag_friction(pair.pair, pair.arrays(), 2.0, 0.4);
        CHECK((f.basis.transpose() * f.basis - Eigen::Matrix2d::Identity()).norm() < 1e-12 &&
                  (f.basis.transpose() * Vector3::UnitZ()).norm() < 1e-12,
              "tangent basis");
        // Slips below and above eps.
        const double slip = (k % 2 ? 0.3 : 3.0) * eps;
        Points4 now = lagged;
        now[0] += slip * random_point(rng).normalized();
        for (int i = 1; i < 4; ++i) now[i] += random_point(rng, 0.1 * eps);
        LocalPair at(PairKind::PointTriangle, now);
        auto energy = [&](const Points4& y) {
            LocalPair p(PairKind::PointTriangle, y);
            return pair_friction_energy(f, p.arrays(), pair.arrays(), eps);
        };
        auto gradient = [&](const Points4& y) {
            LocalPair p(PairKind::PointTriangle, y);
            PairFriction o;
            pair_friction_derivatives(f, p.arrays(), pair.arrays(), eps, o);
            return o.gradient;
        };
        PairFriction out;
        pair_friction_derivatives(f, at.arrays(), pair.arrays(), eps, out);
        const double eg = relative_error(out.gradient, numeric_gradient(energy, now, 1e-9));
        const double eh = relative_error(out.hessian, numeric_hessian(gradient, now, 1e-9));
        CHECK(eg < 1e-5 && eh < 1e-4, "case %d: gradient error %.3g, Hessian error %.3g", k, eg, eh);
        const double lowest = Eigen::SelfAdjointEigenSolver<Matrix12>(out.hessian).eigenvalues().minCoeff();
        CHECK(lowest >= -1e-9 * out.hessian.norm(), "case %d: eigenvalue %.3g", k, lowest);
    }
    // Kinetic: the force on the sliding point is mu lambda, against the slip. Static: a
    // spring of rate 2 mu lambda / eps at small slips.
    const Points4 lagged{Vector3(0.2, 0.3, 4e-4), Vector3::Zero(), Vector3::UnitX(), Vector3::UnitY()};
    LocalPair start(PairKind::PointTriangle, lagged);
    const FrictionPair f = lag_friction(start.pair, start.arrays(), 2.0, 0.4);
    for (double slip : {5 * eps, 1e-3 * eps}) {
        Points4 now = lagged;
        now[0].x() += slip;
        LocalPair at(PairKind::PointTriangle, now);
        PairFriction out;
        pair_friction_derivatives(f, at.arrays(), start.arrays(), eps, out);
        const double expected = slip > eps ? 0.8 : 0.8 * 2.0 * slip / eps;
        CHECK(std::fabs(out.gradient[0] - expected) < 1e-3 * expected && std::fabs(out.gradient[1]) < 1e-12,
              "slip %g: force %.9g, expected %.9g", slip, out.gradient[0], expected);
    }
    // Lagging a list keeps the active pairs only, with the barrier's normal force.
    const BarrierSettings settings{1e-3, 1.0};
    std::vector<double> coords{0.2, 0.3, 4e-4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.2, 0.3, 5e-3};
    ContactPair near;
    near.points = {0, 1, 2, 3};
    ContactPair far = near;
    far.points = {4, 1, 2, 3};
    std::vector<FrictionPair> lagged_pairs;
    const PointArrays points{coords.data(), nullptr};
    lag_friction_pairs({near, far}, points, settings, [](const ContactPair&) { return 0.3; }, lagged_pairs);
    CHECK(lagged_pairs.size() == 1 && lagged_pairs[0].points[0] == 0 &&
              std::fabs(lagged_pairs[0].normal_force - pair_normal_force(near, points, settings)) == 0.0 &&
              lagged_pairs[0].coefficient == 0.3,
          "lagged list");
}

// ---------------------------------------------------------------------------------------
// Exact predicates, against integer arithmetic: coordinates k 2^-30 with |k| < 2^20 give
// differences below 2^21 units, whose 3 x 3 determinant fits a 128-bit integer.

using Int = __int128;

int sign_of(Int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

void test_predicates() {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> coordinate(-(1 << 19), 1 << 19);
    std::uniform_int_distribution<int> nudge(-2, 2);
    const double unit = std::ldexp(1.0, -30);
    int exact_needed = 0;
    for (int k = 0; k < 20000; ++k) {
        // Nearly coplanar: the fourth point on the plane of the first three up to a nudge
        // of a few units, its coordinates rounded to the lattice.
        long long q[4][3];
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) q[i][c] = coordinate(rng);
        // Every fourth case exactly coplanar (integer weights), the others rounded to the
        // lattice or nudged off it by a few units.
        std::uniform_real_distribution<double> weight(-1, 2);
        const double s = k % 4 == 0 ? std::floor(weight(rng)) : weight(rng);
        const double t = k % 4 == 0 ? std::floor(weight(rng)) : weight(rng);
        for (int c = 0; c < 3; ++c)
            q[3][c] = std::llround(q[0][c] + s * (q[1][c] - q[0][c]) + t * (q[2][c] - q[0][c])) + (k % 4 == 1 ? nudge(rng) : 0);
        for (int c = 0; c < 3; ++c) q[3][c] = std::max<long long>(-(1 << 20) + 1, std::min<long long>((1 << 20) - 1, q[3][c]));
        Vector3 p[4];
        for (int i = 0; i < 4; ++i) p[i] = Vector3(q[i][0] * unit, q[i][1] * unit, q[i][2] * unit);
        Int d[3][3];
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) d[i][c] = Int(q[i][c] - q[3][c]);
        const Int det = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                        d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
        const int got = exact::orient3d(p[0], p[1], p[2], p[3]);
        CHECK(got == sign_of(det), "orient3d case %d: %d, exact %d", k, got, sign_of(det));
        const Int det2 = Int(q[0][0] - q[2][0]) * Int(q[1][1] - q[2][1]) - Int(q[0][1] - q[2][1]) * Int(q[1][0] - q[2][0]);
        CHECK(exact::orient2d(p[0], p[1], p[2], 0, 1) == sign_of(det2), "orient2d case %d", k);
        const Vector3 a = p[0] - p[3], b = p[1] - p[3], c = p[2] - p[3];
        const double naive = a.dot(b.cross(c));
        exact_needed += (naive > 0) - (naive < 0) != sign_of(det);
    }
    // The cases must include some that plain floating point gets wrong.
    CHECK(exact_needed > 0, "no case needed exact arithmetic");
    // Collinear and coincident points: zero.
    const Vector3 a(0.1, 0.2, 0.3), b(0.3, 0.6, 0.9);
    CHECK(exact::orient3d(a, b, a, Vector3(1, 2, 3)) == 0 && exact::orient2d(a, a, b, 0, 1) == 0, "degenerate");
}

struct Group {
    const char* name;
    void (*run)();
};

const Group kGroups[] = {
    {"distances", test_distances},
    {"distance_derivatives", test_distance_derivatives},
    {"barrier_function", test_barrier_function},
    {"pair_barrier", test_pair_barrier},
    {"mollifier", test_mollifier_smooths_the_parallel_kink},
    {"step_bound", test_step_bound},
    {"search", test_search},
    {"kept_candidates", test_kept_candidates},
    {"rest_limits", test_rest_limits},
    {"friction", test_friction},
    {"predicates", test_predicates},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Group& g : kGroups) std::printf("%s\n", g.name);
        return 0;
    }
    omp_set_num_threads(2);
    int ran = 0;
    for (const Group& g : kGroups) {
        bool wanted = argc == 1;
        for (int k = 1; k < argc; ++k) wanted |= std::strcmp(argv[k], g.name) == 0;
        if (!wanted) continue;
        const int before = failures;
        g.run();
        std::printf("%s: %s\n", g.name, failures == before ? "ok" : "FAILED");
        ++ran;
    }
    if (ran == 0) {
        std::printf("no such group\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
