#pragma once
// Extended position-based dynamics (XPBD), the solver's default method. A frame is split
// into equal substeps; each applies the world's forces, integrates the particles (damped
// position Verlet), projects the main list `iterations` times, group by group, then the pins
// and the attachments, lets the obstacles push particles out and resolves the
// self-contacts. The members of a colour group write no common particle, so a group's rows
// run in parallel and in any order; the route (route.h) says how a substep walks them.
//
// What the method derives from the store and keeps: the colour groups (group_layout.h), the
// route, the packed bodies with the team's and the tiles' plans (packed_passes.h), each row's
// alpha for the substep length, and the self-contacts' hash and candidate lists
// (self_contacts/self_contact_pass.h).
#include <cstdint>
#include <limits>

#include "core/self_contacts/self_contact_pass.h"
#include "core/solver_method.h"
#include "core/xpbd/group_layout.h"
#include "core/xpbd/packed_passes.h"
#include "core/xpbd/route.h"

namespace Vornu {

class XpbdMethod : public SolverMethod {
public:
    void advance(const FrameContext& frame, double delta_time, const InterruptCheck& interrupt_check) override;

private:
    void prepare(const FrameContext& frame);
    void substep(const FrameContext& frame, double h);
    void refresh_alphas(ConstraintStore& store, double h);

    GroupLayout layout;
    Route route = Route::in_list_order;
    PackedPasses packed;
    SelfContactPass self_contacts;
    // The substep length and store revision the rows' alpha was computed for.
    double alpha_step = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t alpha_revision = 0;
};

}  // namespace Vornu
