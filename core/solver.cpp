#include "core/solver.h"

#include <stdexcept>

#include "core/constraints/attachment.h"
#include "core/constraints/stitch.h"
#include "core/obstacle.h"
#include "core/solver_defaults.h"
#include "core/solver_methods.h"
#include "core/solver_world.h"

namespace Vornu {

namespace {

// Ends the colliders' frame however update() leaves it: a move is consumed by the frame it
// was spread over, also when that frame is abandoned.
class ColliderFrame {
public:
    ColliderFrame(const SolverWorld& world, double delta_time) : world(world) {
        for (std::size_t c = 0; c < world.obstacle_count(); ++c) world.obstacle(c).begin_frame(delta_time);
    }
    ~ColliderFrame() {
        for (std::size_t c = 0; c < world.obstacle_count(); ++c) world.obstacle(c).end_frame();
    }
    ColliderFrame(const ColliderFrame&) = delete;
    ColliderFrame& operator=(const ColliderFrame&) = delete;

private:
    const SolverWorld& world;
};

}  // namespace

Solver::Solver() : method_name(solver_defaults::kMethod), method(make_solver_method(method_name)) {}

Solver::~Solver() = default;

void Solver::update(SolverWorld& world, double delta_time, const InterruptCheck& interrupt_check) {
    if (state_.empty()) return;
    {
        const FrameTeam team(team_sizer);
        // Colliders spread their last move over this frame, and the move is consumed at its end.
        const ColliderFrame collider_frame(world, delta_time);
        last_substep = delta_time / static_cast<double>(settings.substeps);
        method->advance({state_, constraints_, world, settings}, delta_time, interrupt_check);
    }
    time += delta_time;
    frame += 1;
}

void Solver::clear() {
    state_.clear();
    constraints_.clear();
    frame = 0;
    time = 0.0;
    last_substep = std::numeric_limits<double>::quiet_NaN();
}

int Solver::add_particle(const Particle& particle) { return state_.add(particle); }

void Solver::add_particle_mass(int index, double mass) { state_.add_mass(index, mass); }

void Solver::set_damping_rate(int index, double rate) { state_.set_damping_rate(index, rate); }

void Solver::add_distance_constraint(int p1, int p2, double compliance) {
    constraints_.add_distance(state_, p1, p2, compliance);
}

void Solver::add_bending_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance) {
    constraints_.add_bending(state_, p1, p2, p3, p4, rest_angle, compliance);
}

void Solver::add_hinge_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance) {
    constraints_.add_hinge(state_, p1, p2, p3, p4, rest_angle, compliance);
}

void Solver::add_stitch(int id_a, int id_b, double compliance) { constraints_.add_stitch(state_, id_a, id_b, compliance); }

std::vector<StitchRecord> Solver::get_stitches() const {
    std::vector<StitchRecord> stitches;
    for (const auto& constraint : constraints_.objects()) {
        const auto* stitch = dynamic_cast<const StitchConstraint*>(constraint.get());
        if (!stitch) continue;
        const std::vector<int> ids = stitch->particle_ids();
        stitches.push_back({ids[0], ids[1], stitch->get_compliance()});
    }
    return stitches;
}

double Solver::add_volume_constraint(const std::vector<Triangle>& triangles, const std::vector<Particle>& given,
                                     double compliance) {
    return constraints_.add_volume(state_, triangles, given, compliance);
}

void Solver::add_pin(int particle_id, const Vector3& target_position, double compliance) {
    constraints_.add_pin(state_, particle_id, target_position, compliance);
}

void Solver::unpin(int particle_id) { constraints_.remove_pins(particle_id); }

void Solver::add_attachment(int particle_id, std::shared_ptr<Obstacle> collider, int target_vertex_id,
                            double compliance, double rest_length) {
    state_.check_index(particle_id);
    if (!collider) throw std::invalid_argument("add_attachment: the collider is empty");
    constraints_.add_attachment(state_, std::make_unique<AttachmentConstraint>(particle_id, std::move(collider),
                                                                               target_vertex_id, compliance,
                                                                               rest_length));
}

void Solver::add_attachment_local(int particle_id, std::shared_ptr<Obstacle> collider, const Vector3& local_anchor,
                                  double compliance, double rest_length) {
    state_.check_index(particle_id);
    if (!collider) throw std::invalid_argument("add_attachment_local: the collider is empty");
    constraints_.add_attachment(state_, std::make_unique<AttachmentConstraint>(particle_id, std::move(collider),
                                                                               local_anchor, compliance, rest_length));
}

void Solver::remove_attachment(int particle_id) { constraints_.remove_attachments(particle_id); }

void Solver::soft_reset() {
    state_.reset_positions();
    frame = 0;
    time = 0.0;
}

void Solver::set_method(const std::string& name) {
    method = make_solver_method(name);
    method_name = name;
}

std::vector<std::string> Solver::method_names() { return solver_method_names(); }

}  // namespace Vornu
