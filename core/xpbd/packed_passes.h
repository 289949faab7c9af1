#pragma once
// The packed routes' substep: when the main list holds rows only, one parallel region runs
// the integration and every pass on a packed copy of positions and inverse masses (the
// bodies). The team integrates the particles and loads the bodies in one loop, stays
// together for every pass (walking the shared groups as the team's or the tiles' plan says,
// then one barrier before the small groups and the pins and attachments, which one thread
// solves in their order) and writes the positions back at the end. A pin or attachment
// reads and writes its own particle only, which is brought up to date around its solve.
#include <vector>

#include "core/body.h"
#include "core/xpbd/route.h"
#include "core/xpbd/team_plan.h"
#include "core/xpbd/tile_plan.h"

namespace Vornu {

class ConstraintStore;
class GroupLayout;
class ParticleState;

class PackedPasses {
public:
    // Forgets the plans: the layout they were made for is gone.
    void drop_plans() { planned_team = 0; }
    // Integrates the particles and runs `iterations` passes over the main list, pins and
    // attachments. Plans for the team on the first use after a new layout and whenever the
    // team's size changes, choosing between the team's and the tiles' route.
    void run(ParticleState& particles, ConstraintStore& store, const GroupLayout& layout, Route& route,
             int iterations, double h);

private:
    void plan(int threads, ConstraintStore& store, const GroupLayout& layout, Route& route, int particle_count);
    void load_body(const ParticleState& particles, int i);
    void store_body(ParticleState& particles, int i) const;

    std::vector<Body> bodies;
    int planned_team = 0;
    TeamPlan team;
    TilePlan tiles;
};

}  // namespace Vornu
