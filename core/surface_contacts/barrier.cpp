/*
 * Evaluates each contact pair's barrier energy, derivatives, normal force and gap, then assembles
 * them over a pair list. Every per-pair entry point first narrows the shared settings with
 * pair_settings, then state_of turns positions into closest features and sigma; sigma below 1
 * marks the pair active. pair_barrier_derivatives chains b' and b'' through the squared-distance
 * derivatives, applies the mollifier to nearly parallel edge-edge pairs and projects the Hessian.
 * barrier_terms marks active pairs first, then fills their terms in parallel.
 */
#include "core/surface_contacts/barrier.h"

#include <cmath>
#include <limits>

#include "core/surface_contacts/ordered_parallel.h"
#include "core/surface_contacts/psd_projection.h"
#include "core/vornu_assert.h"

namespace Vornu::surface {

double barrier(double sigma) {
    // The negated test sends sigma >= 1, and also NaN, to zero. Example: sigma = 0.5 gives
    // -(0.25)(ln 0.5) = 0.173.
    if (!(sigma < 1.0)) return 0.0;
    // Reached for sigma <= 0, where the surfaces touch or cross and ln sigma is undefined or
    // infinite.
    if (!(sigma > 0.0)) return std::numeric_limits<double>::infinity();
    return -(sigma - 1.0) * (sigma - 1.0) * std::log(sigma);
}

double barrier_first(double sigma) {
    if (!(sigma < 1.0)) return 0.0;
    // Example: sigma = 0.25 gives -2(-0.75)(-1.386) - 0.5625 / 0.25 = -2.079 - 2.25 = -4.329.
    return -2.0 * (sigma - 1.0) * std::log(sigma) - (sigma - 1.0) * (sigma - 1.0) / sigma;
}

double barrier_second(double sigma) {
    if (!(sigma < 1.0)) return 0.0;
    // r stands for the (sigma - 1) / sigma and its square in b''.
    const double r = (sigma - 1.0) / sigma;
    return -2.0 * std::log(sigma) - 4.0 * r + r * r;
}

double mollifier(double x, double threshold) {
    // Continuous at the threshold. Example: x = threshold / 2 gives r = 0.5 and m = 1.5 * 0.5 =
    // 0.75.
    if (!(x < threshold)) return 1.0;
    const double r = x / threshold;
    return (2.0 - r) * r;
}

namespace {

// Where a pair stands: its positions, closest features, squared distance and sigma.
struct PairState {
    std::array<Vector3, 4> x;
    ClosestFeatures features;
    double squared = 0.0;
    double sigma = 0.0;
};

// activation: the pair's own (pair_settings).
PairState state_of(const ContactPair& pair, const PointArrays& points, double activation) {
    PairState st;
    st.x = positions_of(pair, points);
    st.features = closest_features(pair.kind, st.x);
    st.squared = st.features.squared;
    // sigma = (d^2 - r^2) / s^. Example: r = 0, activation 1e-3 and d = 5e-4 give 2.5e-7 / 1e-6 =
    // 0.25.
    st.sigma = (st.squared - pair.radius * pair.radius) / activation_squared(activation, pair.radius);
    return st;
}

// Counts the leading slots of features.slots that the form's derivatives touch; PointPlane and
// LineLine use all four.
int points_read(DistanceForm form) {
    switch (form) {
        case DistanceForm::PointPoint:
            return 2;
        case DistanceForm::PointLine:
            return 3;
        case DistanceForm::PointPlane:
        case DistanceForm::LineLine:
            break;
    }
    return 4;
}

// Projects the Hessian over the K slots the form reads; the other rows are zero. The energy
// depends on differences of positions only, so the translations are left out of the
// eigenproblem (core/surface_contacts/psd_projection.h).
template <int K>
void project_slots(const ClosestFeatures& f, Matrix12& h) {
    // Gathers the K used points' 3 x 3 blocks into a dense matrix. The projected result is
    // scattered back to the same places.
    Eigen::Matrix<double, 3 * K, 3 * K> block;
    for (int i = 0; i < K; ++i) {
        for (int j = 0; j < K; ++j) block.template block<3, 3>(3 * i, 3 * j) = h.block<3, 3>(3 * f.slots[i], 3 * f.slots[j]);
    }
    block = project_translation_free_to_psd<K>(block);
    for (int i = 0; i < K; ++i) {
        for (int j = 0; j < K; ++j) h.block<3, 3>(3 * f.slots[i], 3 * f.slots[j]) = block.template block<3, 3>(3 * i, 3 * j);
    }
}

}  // namespace

double pair_barrier_energy(const ContactPair& pair, const PointArrays& points, const BarrierSettings& given) {
    const BarrierSettings settings = pair_settings(pair, given);
    const PairState st = state_of(pair, points, settings.activation);
    // Skipping the multiply avoids stiffness * 0 for inactive pairs.
    if (!(st.sigma < 1.0)) return 0.0;
    const double b = settings.stiffness * barrier(st.sigma);
    if (pair.kind != PairKind::EdgeEdge) return b;
    return mollifier(edge_cross_squared(st.x), pair.mollifier_threshold) * b;
}

bool pair_barrier_derivatives(const ContactPair& pair, const PointArrays& points, const BarrierSettings& given,
                              PairBarrier& out) {
    const BarrierSettings settings = pair_settings(pair, given);
    const PairState st = state_of(pair, points, settings.activation);
    if (!(st.sigma < 1.0)) return false;
    VORNU_ASSERT(st.sigma > 0.0, "a contact pair's surfaces touch or cross: the step bound was not kept");
    const double scale = activation_squared(settings.activation, pair.radius);
    Vector12 gs;
    Matrix12 hs;
    squared_distance_derivatives(st.features, st.x, gs, hs);
    const double kappa = settings.stiffness;
    // ds scales sigma by 1 / s^, so dE/ds = kappa b' / s^ and the second derivative gets 1 / s^2.
    const double b1 = kappa * barrier_first(st.sigma) / scale;
    const double b2 = kappa * barrier_second(st.sigma) / (scale * scale);
    out.energy = kappa * barrier(st.sigma);
    out.gradient = b1 * gs;
    out.hessian = b2 * gs * gs.transpose() + b1 * hs;

    // X is computed only for edge-edge pairs; any other kind reads 0 and never takes the mollified
    // branch.
    const double cross2 = pair.kind == PairKind::EdgeEdge ? edge_cross_squared(st.x) : 0.0;
    // An edge-edge pair with X at or above the threshold has m = 1 and uses the ordinary slot
    // projection below.
    if (pair.kind == PairKind::EdgeEdge && cross2 < pair.mollifier_threshold) {
        Vector12 gx;
        Matrix12 hx;
        edge_cross_squared_derivatives(st.x, gx, hx);
        const double eps = pair.mollifier_threshold;
        const double m = mollifier(cross2, eps);
        const double m1 = 2.0 / eps - 2.0 * cross2 / (eps * eps);
        const double m2 = -2.0 / (eps * eps);
        // The unmollified energy and gradient are copied first. The Hessian line reads them, and
        // it must run before gradient and energy are overwritten.
        const double eb = out.energy;
        const Vector12 geb = out.gradient;
        out.hessian = m * out.hessian + m1 * (gx * geb.transpose() + geb * gx.transpose()) +
                      eb * (m2 * gx * gx.transpose() + m1 * hx);
        out.gradient = m * geb + eb * m1 * gx;
        out.energy = m * eb;
        // Mollifier terms couple all four points, so the full 12 x 12 matrix is projected.
        out.hessian = project_translation_free_to_psd<4>(out.hessian);
        return true;
    }
    // The switch maps the runtime point count onto the template size K.
    switch (points_read(st.features.form)) {
        case 2:
            project_slots<2>(st.features, out.hessian);
            break;
        case 3:
            project_slots<3>(st.features, out.hessian);
            break;
        default:
            project_slots<4>(st.features, out.hessian);
            break;
    }
    return true;
}

double pair_normal_force(const ContactPair& pair, const PointArrays& points, const BarrierSettings& given) {
    const BarrierSettings settings = pair_settings(pair, given);
    const PairState st = state_of(pair, points, settings.activation);
    if (!(st.sigma < 1.0) || !(st.sigma > 0.0)) return 0.0;
    const double m = pair.kind == PairKind::EdgeEdge ? mollifier(edge_cross_squared(st.x), pair.mollifier_threshold) : 1.0;
    const double scale = activation_squared(settings.activation, pair.radius);
    // ds/dd = 2d, so -dE/dd = -kappa m b'(sigma) 2d / s^. b' is negative inside the activation, so
    // the force is positive.
    return -settings.stiffness * m * barrier_first(st.sigma) * 2.0 * std::sqrt(st.squared) / scale;
}

double pair_gap(const ContactPair& pair, const PointArrays& points) {
    const std::array<Vector3, 4> x = positions_of(pair, points);
    // d - r is negative once the surfaces overlap.
    return std::sqrt(closest_features(pair.kind, x).squared) - pair.radius;
}

double barrier_energy(const std::vector<ContactPair>& pairs, const PointArrays& points,
                      const BarrierSettings& settings) {
    // ordered_sum keeps the total independent of the thread count.
    return ordered_sum(static_cast<int>(pairs.size()),
                       [&](int k) { return pair_barrier_energy(pairs[k], points, settings); });
}

void barrier_terms(const std::vector<ContactPair>& pairs, const PointArrays& points, const BarrierSettings& settings,
                   std::vector<BarrierTerm>& out) {
    // Which pairs are active is cheap to learn and fixes each term's place; the derivatives,
    // the costly part, then fill those places in parallel.
    const int n = static_cast<int>(pairs.size());
    // char rather than vector<bool>: std::vector<bool> packs bits, and parallel blocks write
    // different elements.
    std::vector<char> active(static_cast<std::size_t>(n));
    for_each_block(n, [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) {
            // Uses the same pair_settings and state_of test as pair_barrier_derivatives, so every
            // marked pair is filled.
            const double sigma = state_of(pairs[k], points, pair_settings(pairs[k], settings).activation).sigma;
            active[k] = sigma < 1.0;
        }
    });
    int count = 0;
    for (int k = 0; k < n; ++k) count += active[k];
    out.resize(static_cast<std::size_t>(count));
    // Term t gets the t-th active pair index, in ascending pair order.
    for (int k = 0, t = 0; k < n; ++k) {
        if (active[k]) out[t++].pair = k;
    }
    for_each_block(count, [&](int, int begin, int end) {
        for (int t = begin; t < end; ++t) pair_barrier_derivatives(pairs[out[t].pair], points, settings, out[t].value);
    });
}

double smallest_gap(const std::vector<ContactPair>& pairs, const PointArrays& points) {
    double smallest = std::numeric_limits<double>::infinity();
    // An empty list leaves +infinity.
    for (const ContactPair& pair : pairs) smallest = std::min(smallest, pair_gap(pair, points));
    return smallest;
}

// With b'(0.25) = -4.329, kappa = load * activation / 4.329.
double barrier_stiffness_for_load(double load, double activation) {
    // One pair at d = d^/2, r = 0: sigma = 1/4 and lambda = -kappa b'(1/4) 2 (d^/2) / d^2.
    return load * activation / -barrier_first(0.25);
}

}  // namespace Vornu::surface
