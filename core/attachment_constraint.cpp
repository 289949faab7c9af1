#include "core/attachment_constraint.h"

#include "core/point_projection.h"
#include "core/solver.h"
#include "scene/collider.h"
#include "scene/mesh_collider.h"

namespace Vornu {

AttachmentConstraint::AttachmentConstraint(int particle_id_, std::shared_ptr<Collider> collider_,
                                           int target_vertex_id_, double compliance_,
                                           double rest_length_)
    : Constraint(compliance_), particle_id(particle_id_), collider(std::move(collider_)),
      target_vertex_id(target_vertex_id_), local_anchor(Vector3::Zero()), rest_length(rest_length_) {}

AttachmentConstraint::AttachmentConstraint(int particle_id_, std::shared_ptr<Collider> collider_,
                                           const Vector3& local_anchor_, double compliance_,
                                           double rest_length_)
    : Constraint(compliance_), particle_id(particle_id_), collider(std::move(collider_)),
      target_vertex_id(-1), local_anchor(local_anchor_), rest_length(rest_length_) {}

// A mesh vertex when the index names one; otherwise position + R(local_anchor), with the
// stored rotation applied unnormalised. A vertex index that names nothing therefore
// targets the collider's position (the anchor of the vertex form is zero).
Vector3 AttachmentConstraint::target_point() const {
    if (target_vertex_id >= 0) {
        if (const auto* mesh = dynamic_cast<const MeshCollider*>(collider.get())) {
            const auto& vertices = mesh->get_world_vertices();
            if (static_cast<std::size_t>(target_vertex_id) < vertices.size()) return vertices[target_vertex_id];
        }
    }
    return collider->get_position() + rotate(collider->get_rotation(), local_anchor);
}

void AttachmentConstraint::solve(Solver& solver, double dt) {
    project_to_point(solver.get_particles()[particle_id], target_point(), rest_length, xpbd_alpha(compliance, dt),
                     lambda);
}

}  // namespace Vornu
