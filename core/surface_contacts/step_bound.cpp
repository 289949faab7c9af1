#include "core/surface_contacts/step_bound.h"

#include <algorithm>
#include <cmath>

#include "core/surface_contacts/ordered_parallel.h"
#include "core/surface_contacts/primitive_distance.h"

namespace Vornu::surface {

namespace {

double gap_of(const ContactPair& pair, const std::array<Vector3, 4>& x) {
    const double s = closest_features(pair.kind, x).squared;
    const double r = pair.radius;
    // d - r without cancelling two close numbers when r > 0.
    return (s - r * r) / (std::sqrt(s) + r);
}

// The bound on the rate at which the pair's gap can shrink, per unit of t.
double approach_rate(PairKind kind, std::array<Vector3, 4> p) {
    const Vector3 mean = 0.25 * (p[0] + p[1] + p[2] + p[3]);
    for (Vector3& v : p) v -= mean;
    if (kind == PairKind::EdgeEdge) {
        return std::max(p[0].norm(), p[1].norm()) + std::max(p[2].norm(), p[3].norm());
    }
    return p[0].norm() + std::max({p[1].norm(), p[2].norm(), p[3].norm()});
}

bool translates(const std::array<Vector3, 4>& p) { return p[1] == p[2] && p[1] == p[3]; }

// A point against a translating plane: d(t) = d0 + t (d1 - d0) exactly.
double translating_plane_bound(const std::array<Vector3, 4>& x0, const std::array<Vector3, 4>& x1,
                               double min_fraction, double limit) {
    const Vector3 n = (x0[2] - x0[1]).cross(x0[3] - x0[1]).normalized();
    double d0 = n.dot(x0[0] - x0[1]);
    double d1 = n.dot(x1[0] - x1[1]);
    if (d0 < 0.0) {
        d0 = -d0;
        d1 = -d1;
    }
    if (!(d0 > 0.0)) return 0.0;
    if (d1 >= min_fraction * d0) return limit;
    return std::min(limit, (1.0 - min_fraction) * d0 / (d0 - d1));
}

}  // namespace

double pair_step_bound(const ContactPair& pair, const PointArrays& start, const PointArrays& end,
                       const StepBoundSettings& settings, double limit) {
    const std::array<Vector3, 4> x0 = positions_of(pair, start);
    const std::array<Vector3, 4> x1 = positions_of(pair, end);
    std::array<Vector3, 4> p;
    for (int i = 0; i < 4; ++i) p[i] = x1[i] - x0[i];
    if (pair.kind == PairKind::PointPlane && translates(p)) {
        return translating_plane_bound(x0, x1, settings.min_fraction, limit);
    }
    const double rate = approach_rate(pair.kind, p);
    const double g0 = gap_of(pair, x0);
    if (!(g0 > 0.0)) return 0.0;
    // Early out: nothing moves relative to anything else.
    if (!(rate > 0.0)) return limit;

    const double target = settings.min_fraction * g0;
    double t = 0.0;
    double advance = (1.0 - settings.min_fraction) * g0 / rate;
    for (int iteration = 0; iteration < settings.max_iterations; ++iteration) {
        const double next = t + advance;
        std::array<Vector3, 4> x;
        for (int i = 0; i < 4; ++i) x[i] = x0[i] + next * p[i];
        const double g = gap_of(pair, x);
        if (t > 0.0 && g < target) break;
        t = next;
        if (t >= limit) return limit;
        advance = 0.9 * g / rate;
    }
    return t;
}

double gap_lower_bound(const ContactPair& pair, const PointArrays& start, const PointArrays& end) {
    const std::array<Vector3, 4> x0 = positions_of(pair, start);
    std::array<Vector3, 4> p;
    for (int i = 0; i < 4; ++i) p[i] = end.at(pair.points[i]) - x0[i];
    return gap_of(pair, x0) - approach_rate(pair.kind, p);
}

double step_bound(const std::vector<ContactPair>& pairs, const PointArrays& start, const PointArrays& end,
                  const StepBoundSettings& settings) {
    // Each block keeps its own running bound as the limit of its later pairs: a pair's
    // search runs the same advances whatever the limit, so the minimum does not depend on
    // which pairs shared a block with which.
    const int n = static_cast<int>(pairs.size());
    std::vector<double> block_bound(static_cast<std::size_t>(block_count(n)), 1.0);
    for_each_block(n, [&](int b, int begin, int end_index) {
        double bound = 1.0;
        for (int k = begin; k < end_index; ++k) bound = pair_step_bound(pairs[k], start, end, settings, bound);
        block_bound[b] = bound;
    });
    double bound = 1.0;
    for (double b : block_bound) bound = std::min(bound, b);
    return bound;
}

}  // namespace Vornu::surface
