#pragma once
// The routes that run on the particles themselves, for a main list that holds objects
// (stitches, volume constraints) beside its rows, or that has no groups yet: integration,
// the multipliers reset, then `iterations` passes over the main list followed by the pins
// and the attachments. Rows are projected through the same scalar projections as on the
// packed bodies, objects through their solve().
#include "core/xpbd/route.h"

namespace Vornu {

class ConstraintStore;
class GroupLayout;
class ParticleState;

void run_object_passes(ParticleState& particles, ConstraintStore& store, const GroupLayout& layout, Route route,
                       int iterations, double h);

}  // namespace Vornu
