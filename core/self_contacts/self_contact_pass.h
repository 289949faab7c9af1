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
// query itself.
#include <cstdint>
#include <vector>

#include "core/constraints/distance.h"
#include "core/self_contacts/contact_candidates.h"
#include "core/self_contacts/spatial_hash.h"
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
    void query_contacts(const ParticleState& particles, int i, double thickness);
    void solve_contact(ParticleState& particles, int i, int j, double thickness, double h,
                       const SolverSettings& settings);

    SpatialHash spatial_hash;
    ContactCandidates candidates;
    std::vector<int> partners;  // the particle's partners in the walk's order, reused
    // The mean rest length of the distance rows, as of edge_links (see candidate_margin).
    double mean_edge = 0.0;
    std::uint64_t edge_links = ~std::uint64_t{0};
};

}  // namespace Vornu
