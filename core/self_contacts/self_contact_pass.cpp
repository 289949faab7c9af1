#include "core/self_contacts/self_contact_pass.h"

#include <algorithm>
#include <cmath>

#include "core/particle_state.h"
#include "core/self_contacts/contact.h"

namespace Vornu {

namespace {
// The candidate lists' margin (see candidate_margin): a thickness, and at least this share of
// the mean rest length of the distance rows.
constexpr double kCandidateMargin = 1.0;
constexpr double kCandidateEdgeShare = 0.5;
}  // namespace

SelfContactPass::SelfContactPass() : spatial_hash(solver_defaults::kHashTableSize, solver_defaults::kHashCellSize) {}

void SelfContactPass::begin_frame(const ParticleState& particles, double thickness) {
    spatial_hash.set_cell_size(thickness);
    spatial_hash.build(particles.particles());
}

// All partners of a particle are measured before the first of them is solved.
void SelfContactPass::run(ParticleState& state, const std::vector<DistanceRow>& edges, double thickness, double h,
                          const SolverSettings& settings) {
    const std::vector<Particle>& particles = state.particles();
    const int n = static_cast<int>(particles.size());
    const double margin = candidate_margin(state, edges, thickness);
    const bool kept = candidates.taken_for(n, thickness, margin, state.connections());
    if (kept) candidates.begin_pass(particles);
    if (!kept || candidates.stale()) candidates.build(particles, state.neighbors(), thickness, margin, state.connections());
    candidates.prepare_pass(particles, state.neighbors());
    for (int i = 0; i < n; ++i) {
        if (candidates.passes_over(i)) continue;
        const Vector3& pos = particles[i].get_position();
        partners.clear();
        if (!candidates.usable(i) ||
            !candidates.contacts(i, spatial_hash.range_of(pos, thickness), spatial_hash, particles, partners)) {
            query_contacts(state, i, thickness);
        }
        for (int j : partners) solve_contact(state, i, j, thickness, h, settings);
    }
    candidates.end_pass(particles);
}

// How far beyond the thickness the candidate lists reach. The margin only decides how long
// the lists stand, never a result. A thickness far below the particles' spacing (contacts
// made inert) would otherwise give a margin that the cloth's motion uses up within a
// substep; half a typical edge keeps such lists standing as long as a thickness like the
// spacing does, and they stay nearly empty. The mean edge follows the connections.
double SelfContactPass::candidate_margin(const ParticleState& particles, const std::vector<DistanceRow>& edges,
                                         double thickness) {
    if (edge_links != particles.connections()) {
        double sum = 0.0;
        for (const DistanceRow& row : edges) sum += row.rest_length;
        mean_edge = edges.empty() ? 0.0 : sum / static_cast<double>(edges.size());
        edge_links = particles.connections();
    }
    const double by_edge = kCandidateEdgeShare * mean_edge;
    return std::isfinite(by_edge) ? std::max(kCandidateMargin * thickness, by_edge) : kCandidateMargin * thickness;
}

// The exact query itself, for a particle whose list cannot answer for it: the particles
// above i within the thickness, less its neighbours, in the hash's order.
void SelfContactPass::query_contacts(const ParticleState& particles, int i, double thickness) {
    spatial_hash.query(particles.particles(), particles[i].get_position(), thickness, partners, i + 1);
    const std::vector<int>& excluded = particles.neighbors()[i];
    partners.erase(std::remove_if(partners.begin(), partners.end(),
                                  [&](int j) { return std::binary_search(excluded.begin(), excluded.end(), j); }),
                   partners.end());
}

void SelfContactPass::solve_contact(ParticleState& particles, int i, int j, double thickness, double h,
                                    const SolverSettings& settings) {
    const bool real_masses = particles.has_real_mass(i) && particles.has_real_mass(j);
    ContactConstraint contact(i, j, thickness, settings.collision_compliance, settings.static_friction,
                              settings.dynamic_friction, real_masses);
    contact.solve(particles, h);
    candidates.moved(particles.particles(), i);
    candidates.moved(particles.particles(), j);
}

}  // namespace Vornu
