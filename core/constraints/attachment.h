#pragma once
// Holds one particle at a point that moves with a collider: a vertex of the collider's
// surface (at its current pose), or a point in the collider's local frame. The
// target is evaluated at every solve; with rest_length > 0 the particle is kept on a
// sphere of that radius around it (the projection of core/constraints/point_projection.h).
#include <memory>

#include "core/constraints/constraint.h"
#include "core/types.h"

namespace Vornu {

class Obstacle;

class AttachmentConstraint : public Constraint {
public:
    AttachmentConstraint(int particle_id, std::shared_ptr<Obstacle> collider, int target_vertex_id,
                         double compliance = 0.0, double rest_length = 0.0);
    AttachmentConstraint(int particle_id, std::shared_ptr<Obstacle> collider,
                         const Vector3& local_anchor, double compliance = 0.0,
                         double rest_length = 0.0);

    void solve(ParticleState& particles, double dt) override;
    std::vector<int> particle_ids() const override { return {particle_id}; }
    int get_particle_id() const { return particle_id; }
    Vector3 target_point() const;
    double get_rest_length() const { return rest_length; }

private:
    int particle_id;
    std::shared_ptr<Obstacle> collider;
    int target_vertex_id;
    Vector3 local_anchor;
    double rest_length;
};

}  // namespace Vornu
