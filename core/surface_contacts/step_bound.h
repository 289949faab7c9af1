#pragma once
// How far along a step the line search may go: for positions moving linearly from start
// (t = 0) to end (t = 1), the largest t at which no candidate pair has closed in below a
// share of its gap, found conservatively, so that the barrier's line search never steps
// over a contact.
//
// Additive continuous collision detection (Li et al. 2021, the codimensional contact
// paper). Take out the pair's mean displacement and let l_p bound how fast its primitives
// approach: |p0| + max(|p1|, |p2|, |p3|) for a point and a triangle (or plane),
// max(|p0|, |p1|) + max(|p2|, |p3|) for two edges. The gap g = d - r cannot shrink faster
// than l_p per unit of t, so from a gap g the pair may safely advance by 0.9 g / l_p. The
// search advances so, measuring the gap after every advance, until the gap falls below
// min_fraction of its starting value (that last advance is not taken) or t passes the
// limit. Every t it returns was reached by advances each of which was safe, so the pair
// does not touch anywhere in [0, t]; the first advance, (1 - min_fraction) g0 / l_p, keeps
// even a head-on approach at min_fraction g0. A pair that slides along its primitives at a
// small gap needs many advances: after max_iterations the search stops where it is, which
// only shortens the step.
//
// A point and a plane that only translates (its three points move alike) need no search:
// the distance is linear in t, and the bound is exact.
#include <vector>

#include "core/surface_contacts/contact_pair.h"

namespace Vornu::surface {

struct StepBoundSettings {
    // A pair may close in to this share of its gap at the start of the step, no further.
    double min_fraction = 0.1;
    // Gap measurements per pair before the search keeps the step it has reached.
    int max_iterations = 1000;
};

// The pair's bound in [0, limit]; 0 when it already touches at the start.
double pair_step_bound(const ContactPair& pair, const PointArrays& start, const PointArrays& end,
                       const StepBoundSettings& settings, double limit = 1.0);
// A lower bound on the pair's gap anywhere on the motion: its gap at the start less the
// bound on how far it can close in (the candidate search drops pairs that cannot come
// within reach).
double gap_lower_bound(const ContactPair& pair, const PointArrays& start, const PointArrays& end);
// The smallest bound over the pairs, in [0, 1]; the same on any number of threads.
double step_bound(const std::vector<ContactPair>& pairs, const PointArrays& start, const PointArrays& end,
                  const StepBoundSettings& settings);

}  // namespace Vornu::surface
