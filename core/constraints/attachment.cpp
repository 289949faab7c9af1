#include "core/constraints/attachment.h"

#include "core/obstacle.h"
#include "core/constraints/point_projection.h"
#include "core/particle_state.h"

namespace Vornu {

AttachmentConstraint::AttachmentConstraint(int particle_id_, std::shared_ptr<Obstacle> collider_,
                                           int target_vertex_id_, double compliance_,
                                           double rest_length_)
    : Constraint(compliance_), particle_id(particle_id_), collider(std::move(collider_)),
      target_vertex_id(target_vertex_id_), local_anchor(Vector3::Zero()), rest_length(rest_length_) {}

AttachmentConstraint::AttachmentConstraint(int particle_id_, std::shared_ptr<Obstacle> collider_,
                                           const Vector3& local_anchor_, double compliance_,
                                           double rest_length_)
    : Constraint(compliance_), particle_id(particle_id_), collider(std::move(collider_)),
      target_vertex_id(-1), local_anchor(local_anchor_), rest_length(rest_length_) {}

// A surface vertex when the index names one (only a mesh collider has vertices);
// otherwise the local anchor at the collider's pose. A vertex index that names nothing
// therefore targets the collider's position (the anchor of the vertex form is zero).
Vector3 AttachmentConstraint::target_point() const {
    if (const std::optional<Vector3> vertex = collider->world_vertex(target_vertex_id)) return *vertex;
    return collider->world_point(local_anchor);
}

void AttachmentConstraint::solve(ParticleState& particles, double dt) {
    project_to_point(particles[particle_id], target_point(), rest_length, xpbd_alpha(compliance, dt),
                     lambda);
}

}  // namespace Vornu
