#include "core/self_contacts/self_contact_pass.h"

#include <algorithm>
#include <cmath>
#include <omp.h>

#include "core/parallel.h"
#include "core/particle_state.h"
#include "core/self_contacts/contact.h"

namespace Vornu {

namespace {
// The candidate lists' margin (see candidate_margin): a thickness, and at least what makes
// the lists reach this share of the mean rest length of the distance rows.
constexpr double kCandidateMargin = 1.0;
constexpr double kCandidateEdgeShare = 4.0 / 3.0;
// Passes walked serially after a shared walk was given up, at the most: each walk given up
// in a row doubles the count, so that a cloth whose contacts keep using up the lists' margin
// within a pass does not pay for every pass twice.
constexpr int kMostSerialPasses = 64;
}  // namespace

SelfContactPass::SelfContactPass() : spatial_hash(solver_defaults::kHashTableSize, solver_defaults::kHashCellSize) {}

void SelfContactPass::begin_frame(const ParticleState& particles, double thickness) {
    spatial_hash.set_cell_size(thickness);
    previous_buckets = spatial_hash.particle_buckets();
    spatial_hash.build(particles.particles());
    candidates.new_frame(spatial_hash, previous_buckets);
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
    if (!candidates.none_within_reach()) {
        candidates.prepare_pass(particles, state.neighbors(), spatial_hash);
        if (candidates.walk_needed() && !walk_shared(state, thickness, h, settings)) {
            walk_serially(state, thickness, h, settings);
        }
    }
    candidates.end_pass(particles);
}

void SelfContactPass::walk_serially(ParticleState& state, double thickness, double h, const SolverSettings& settings) {
    if (walkers.empty()) walkers.resize(1);
    ContactCandidates::Walker& walker = walkers[0];
    candidates.begin_walk(walker, false);
    const int n = static_cast<int>(state.size());
    for (int i = 0; i < n; ++i) turn(state, i, thickness, h, settings, walker);
    candidates.end_walk(walker.drift);
}

// Each thread walks its band; the drift the pass reached is the largest any walker reached,
// as the serial walk's would be: each particle meets its contacts in the same order. A
// walker that finds the lists no longer standing gives the walk up, and every thread stops
// at its next turn or wait.
bool SelfContactPass::walk_shared(ParticleState& state, double thickness, double h, const SolverSettings& settings) {
    const int threads = omp_get_max_threads();
    const int n = static_cast<int>(state.size());
    if (threads < 2 || n < kMinParallelLoop || !candidates.lists_stand_now()) return false;
    if (serial_passes > 0) {
        --serial_passes;
        return false;
    }
    if (!plan.made_for(threads, candidates.version())) plan.make(threads, candidates);
    if (!plan.worth_sharing()) return false;
    if (static_cast<int>(walkers.size()) < threads) walkers.resize(threads);
    for (int t = 0; t < threads; ++t) candidates.begin_walk(walkers[t], true);
    progress.reset(threads);
    std::atomic<bool> abandoned{false};
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_num_threads() == threads) {
            walk_band(state, thickness, h, settings, abandoned);
        } else {
            abandoned.store(true, std::memory_order_relaxed);
        }
    }
    double reached = 0.0;
    for (int t = 0; t < threads; ++t) reached = std::max(reached, walkers[t].drift);
    if (!abandoned.load(std::memory_order_relaxed) && candidates.lists_stand(reached)) {
        candidates.end_walk(reached);
        serial_penalty = 0;
        return true;
    }
    serial_penalty = std::clamp(2 * serial_penalty, 1, kMostSerialPasses);
    serial_passes = serial_penalty;
    for (int t = 0; t < threads; ++t) {
        for (const ContactCandidates::Saved& saved : walkers[t].saved) {
            state[saved.k].set_position(saved.position);
            state[saved.k].set_old_position(saved.old_position);
            candidates.forget_move(saved.k);
        }
    }
    return false;
}

void SelfContactPass::walk_band(ParticleState& state, double thickness, double h, const SolverSettings& settings,
                                std::atomic<bool>& abandoned) {
    const int t = omp_get_thread_num();
    const int threads = omp_get_num_threads();
    ContactCandidates::Walker& walker = walkers[t];
    walker.seen.assign(threads, 0);
    for (int i : plan.turns(t)) {
        const int* waits = plan.waits(i);
        for (int u = 0; u < threads; ++u) {
            if (waits[u] < walker.seen[u]) continue;
            walker.seen[u] = progress.wait_for(u, waits[u], abandoned);
            if (walker.seen[u] <= waits[u]) return;
        }
        if (abandoned.load(std::memory_order_relaxed)) return;
        if (!turn(state, i, thickness, h, settings, walker) || !candidates.lists_stand(walker.drift)) {
            abandoned.store(true, std::memory_order_relaxed);
            return;
        }
        progress.publish(t, i + 1);
    }
    progress.publish(t, static_cast<int>(state.size()));
}

bool SelfContactPass::turn(ParticleState& state, int i, double thickness, double h, const SolverSettings& settings,
                           ContactCandidates::Walker& walker) {
    if (candidates.passes_over(i, walker)) return true;
    const std::vector<Particle>& particles = state.particles();
    std::vector<int>& partners = walker.partners;
    partners.clear();
    if (!candidates.usable(i, walker) ||
        !candidates.contacts(i, spatial_hash.range_of(particles[i].get_position(), thickness), spatial_hash,
                             particles, walker, partners)) {
        if (walker.keeps_saved) return false;
        query_contacts(state, i, thickness, partners);
    }
    for (int j : partners) solve_contact(state, i, j, thickness, h, settings, walker);
    return true;
}

// How far beyond the thickness the candidate lists reach. The margin only decides how long
// the lists stand, never a result. A thickness far below the particles' spacing (contacts
// made inert) would otherwise give a margin that the cloth's motion uses up within a
// substep. Lists reaching 4/3 of a typical edge (about 1.6 spacings of a grid, whose nearest
// particle that is no neighbour lies two spacings away) stand about as long as with a
// thickness like the spacing, and stay empty, so that such a pass is neither prepared nor
// walked. The mean edge follows the connections.
double SelfContactPass::candidate_margin(const ParticleState& particles, const std::vector<DistanceRow>& edges,
                                         double thickness) {
    if (edge_links != particles.connections()) {
        double sum = 0.0;
        for (const DistanceRow& row : edges) sum += row.rest_length;
        mean_edge = edges.empty() ? 0.0 : sum / static_cast<double>(edges.size());
        edge_links = particles.connections();
    }
    const double by_edge = kCandidateEdgeShare * mean_edge - thickness;
    return std::isfinite(by_edge) ? std::max(kCandidateMargin * thickness, by_edge) : kCandidateMargin * thickness;
}

// The exact query itself, for a particle whose list cannot answer for it: the particles
// above i within the thickness, less its neighbours, in the hash's order.
void SelfContactPass::query_contacts(const ParticleState& particles, int i, double thickness,
                                     std::vector<int>& partners) {
    spatial_hash.query(particles.particles(), particles[i].get_position(), thickness, partners, i + 1);
    const std::vector<int>& excluded = particles.neighbors()[i];
    partners.erase(std::remove_if(partners.begin(), partners.end(),
                                  [&](int j) { return std::binary_search(excluded.begin(), excluded.end(), j); }),
                   partners.end());
}

void SelfContactPass::solve_contact(ParticleState& particles, int i, int j, double thickness, double h,
                                    const SolverSettings& settings, ContactCandidates::Walker& walker) {
    const bool real_masses = particles.has_real_mass(i) && particles.has_real_mass(j);
    ContactConstraint contact(i, j, thickness, settings.collision_compliance, settings.static_friction,
                              settings.dynamic_friction, real_masses);
    if (walker.keeps_saved) {
        candidates.keep(particles.particles(), i, walker);
        candidates.keep(particles.particles(), j, walker);
    }
    contact.solve(particles, h);
    candidates.moved(particles.particles(), i, walker);
    candidates.moved(particles.particles(), j, walker);
}

}  // namespace Vornu
