/*
 * Serves the contact terms of one implicit step. begin_step finds the candidate pairs at the
 * step's start, sets aside those whose gap there is not positive, and lags friction from the rest.
 * After that, energy, linearise, couplings and add_terms serve each Newton iteration, and
 * step_limit refreshes the candidates over each line-search segment. couplings and add_terms read
 * only the terms linearise last kept. A barrier term names its pair by its index in pairs, and
 * friction_terms lines up index for index with friction.
 */
#include "core/implicit/surface_contacts.h"

#include <algorithm>

#include "core/vornu_assert.h"

namespace Vornu::implicit {

namespace {

using surface::ContactPair;
using surface::PointArrays;
using surface::is_cloth_point;

}  // namespace

// The cloth points are read straight from x's storage, so x must outlive the returned arrays. The
// collider points come from the setting, so begin_step must have run first.
PointArrays SurfaceContacts::points_at(const std::vector<double>& x) const {
    return PointArrays{x.data(), setting.collider_points->data()};
}

bool SurfaceContacts::is_excluded(const ContactPair& pair) const {
    // This binary search needs excluded sorted, which begin_step ensures before any later find
    // filters with it.
    return std::binary_search(excluded.begin(), excluded.end(), pair.points);
}

double SurfaceContacts::friction_of(const ContactPair& pair) const {
    // A negative collider index marks a pair between cloth surfaces, which takes the single cloth
    // coefficient.
    return pair.collider >= 0 ? setting.collider_friction[static_cast<std::size_t>(pair.collider)]
                              : setting.cloth_friction;
}

void SurfaceContacts::find(const std::vector<double>& start, const std::vector<double>& end) {
    // The search gathers candidates over the segment from start to end. When start equals end,
    // that is the pose at start alone.
    search.find(*setting.mesh, *setting.colliders, points_at(start), points_at(end), setting.activation, pairs);
    // Pairs set aside at the step's start stay out for the whole step, however often the
    // candidates are refreshed.
    if (!excluded.empty()) {
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const ContactPair& p) { return is_excluded(p); }),
                    pairs.end());
    }
}

void SurfaceContacts::begin_step(const ContactSetting& given, const std::vector<double>& x0) {
    setting = given;
    barrier = surface::BarrierSettings{given.activation, given.stiffness};
    // Everything is cleared before the enabled check, so a disabled step keeps no terms or pairs
    // from an earlier one.
    excluded.clear();
    pairs.clear();
    friction.clear();
    barrier_terms.clear();
    friction_terms.clear();
    if (!enabled()) return;
    step_start = x0;
    // Excluded is empty at this point, so find keeps every candidate, touching ones included.
    find(x0, x0);
    const PointArrays at_start = points_at(x0);
    for (const ContactPair& pair : pairs) {
        // A gap of zero, a negative gap or NaN all fail the test, so such pairs are set aside.
        if (!(surface::pair_gap(pair, at_start) > 0.0)) excluded.push_back(pair.points);
    }
    if (!excluded.empty()) {
        std::sort(excluded.begin(), excluded.end());
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const ContactPair& p) { return is_excluded(p); }),
                    pairs.end());
    }
    // Friction is lagged once here from the barrier at the start pose, with each pair's
    // coefficient from friction_of.
    surface::lag_friction_pairs(
        pairs, at_start, barrier, [&](const ContactPair& pair) { return friction_of(pair); }, friction);
}

double SurfaceContacts::energy(const std::vector<double>& x) const {
    if (!enabled()) return 0.0;
    const PointArrays at_x = points_at(x);
    const double kept_apart = surface::barrier_energy(pairs, at_x, barrier);
    // Friction is measured by each point's slip since step_start, the pose begin_step saved.
    return kept_apart + surface::friction_energy(friction, at_x, points_at(step_start), setting.slip);
}

void SurfaceContacts::linearise(const std::vector<double>& x) {
    if (!enabled()) return;
    const PointArrays at_x = points_at(x);
    surface::barrier_terms(pairs, at_x, barrier, barrier_terms);
    surface::friction_terms(friction, at_x, points_at(step_start), setting.slip, friction_terms);
}

// For all-cloth points {5, 2, 9, 2}, the loop yields (2,5), (5,9), (2,5), (2,9) and (2,9), and
// skips the repeated 2. Sort and unique then leave (2,5), (2,9) and (5,9).
void SurfaceContacts::couplings(std::vector<long long>& keys) const {
    keys.clear();
    auto couple = [&](const std::array<int, 4>& points) {
        for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b) {
                if (!is_cloth_point(points[a]) || !is_cloth_point(points[b])) continue;
                const int i = std::min(points[a], points[b]);
                const int j = std::max(points[a], points[b]);
                if (i != j) keys.push_back(block_key(i, j));
            }
        }
    };
    for (const surface::BarrierTerm& term : barrier_terms) couple(pairs[static_cast<std::size_t>(term.pair)].points);
    for (const surface::FrictionPair& pair : friction) couple(pair.points);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

void SurfaceContacts::add_terms(const std::vector<char>& movable, std::vector<double>& gradient,
                                BlockMatrix& matrix) const {
    // Entry 3a+r of g and row 3a+r of h belong to corner a. Block (a,b) of h goes into the matrix
    // block (i,j), and block (b,a) goes into (j,i), so both triangles fill.
    auto add = [&](const std::array<int, 4>& points, const surface::Vector12& g, const surface::Matrix12& h) {
        for (int a = 0; a < 4; ++a) {
            const int i = points[a];
            // Rows of collider points and immovable particles get no terms, and their columns are
            // skipped the same way.
            if (!is_cloth_point(i) || !movable[i]) continue;
            for (int r = 0; r < 3; ++r) gradient[3 * static_cast<std::size_t>(i) + r] += g[3 * a + r];
            for (int b = 0; b < 4; ++b) {
                const int j = points[b];
                if (!is_cloth_point(j) || !movable[j]) continue;
                const int block = matrix.find(i, j);
                VORNU_ASSERT(block >= 0, "a contact couples two particles the pattern lacks");
                // Each block holds nine doubles, row by row.
                double* values = &matrix.values[9 * static_cast<std::size_t>(block)];
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) values[3 * r + c] += h(3 * a + r, 3 * b + c);
                }
            }
        }
    };
    for (const surface::BarrierTerm& term : barrier_terms) {
        add(pairs[static_cast<std::size_t>(term.pair)].points, term.value.gradient, term.value.hessian);
    }
    for (std::size_t k = 0; k < friction.size(); ++k) {
        add(friction[k].points, friction_terms[k].gradient, friction_terms[k].hessian);
    }
}

double SurfaceContacts::step_limit(const std::vector<double>& x, const std::vector<double>& direction) {
    if (!enabled()) return 1.0;
    segment_end.resize(x.size());
    // The segment's end is the full Newton step from x.
    for (std::size_t k = 0; k < x.size(); ++k) segment_end[k] = x[k] + direction[k];
    // This replaces the candidates with those along the segment, so later energy calls see the
    // refreshed pairs.
    find(x, segment_end);
    // The StepBoundSettings are default-built, so nothing from the step's setting enters here.
    return surface::step_bound(pairs, points_at(x), points_at(segment_end), surface::StepBoundSettings{});
}

}  // namespace Vornu::implicit
