#pragma once
// Contacts between close particles that no constraint joins, once per substep after the
// colliders. Only movable particles query (a NaN inverse mass counts as movable), and only
// partners of higher index are kept; a partner closer than the thickness gets a transient
// ContactConstraint (contact.h), solved once. The order is the spatial hash's: the hash is
// built once per frame, from the positions at its start, and every particle's partners are
// solved in the order and with the repeats of the hash's walk over the cells around it.
//
// A particle's candidate list (contact_candidates.h) stands in for its query: the lists are
// brought up to date and measured in parallel before the walk, which then passes over the
// particles with no partner within reach, and rebuilds the hash's order for the others from
// their partners and their buckets. A particle whose list cannot answer takes the exact
// query itself. While every list answers, the team shares the walk (walk_plan.h) with the
// serial walk's result; should a list stop answering during a shared walk, the particles
// go back to where the pass began and the walk is taken serially.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/constraints/distance.h"
#include "core/self_contacts/contact_candidates.h"
#include "core/self_contacts/spatial_hash.h"
#include "core/self_contacts/walk_plan.h"
#include "core/solver_settings.h"

namespace Vornu {

class ParticleState;

class SelfContactPass {
public:
    SelfContactPass();
    // The frame's hash over the particles as they are: cells as wide as the thickness.
    void begin_frame(const ParticleState& particles, double thickness);
    // One pass. `edges` (the distance rows) give the cloth's typical spacing, from which the
    // candidate lists' margin follows.
    void run(ParticleState& particles, const std::vector<DistanceRow>& edges, double thickness, double h,
             const SolverSettings& settings);

private:
    double candidate_margin(const ParticleState& particles, const std::vector<DistanceRow>& edges, double thickness);
    void walk_serially(ParticleState& particles, double thickness, double h, const SolverSettings& settings);
    // The walk shared by the team (walk_plan.h); false, with every particle as it was, when
    // the team cannot take it and the walk is to be serial.
    bool walk_shared(ParticleState& particles, double thickness, double h, const SolverSettings& settings);
    void walk_band(ParticleState& particles, double thickness, double h, const SolverSettings& settings,
                   std::atomic<bool>& abandoned);
    // Particle i's turn. In a shared walk, false, having done nothing, when i's list cannot
    // answer for it; alone, i then takes the exact query.
    bool turn(ParticleState& particles, int i, double thickness, double h, const SolverSettings& settings,
              ContactCandidates::Walker& walker);
    void query_contacts(const ParticleState& particles, int i, double thickness, std::vector<int>& partners);
    void solve_contact(ParticleState& particles, int i, int j, double thickness, double h,
                       const SolverSettings& settings, ContactCandidates::Walker& walker);

    SpatialHash spatial_hash;
    ContactCandidates candidates;
    WalkPlan plan;
    WalkProgress progress;
    std::vector<ContactCandidates::Walker> walkers;  // one per thread of the walk
    int serial_passes = 0;   // passes still to walk serially after a shared walk was given up
    int serial_penalty = 0;  // how many that was
    std::vector<int> previous_buckets;  // each particle's bucket in the last frame's hash
    // The mean rest length of the distance rows, as of edge_links (see candidate_margin).
    double mean_edge = 0.0;
    std::uint64_t edge_links = ~std::uint64_t{0};
};

}  // namespace Vornu
