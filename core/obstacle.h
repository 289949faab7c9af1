#pragma once
// What the solver and the attachments see of a rigid collider. The solver brackets each
// frame with begin_frame and end_frame and lets every obstacle push the particles out of
// its shape once per substep; an attachment follows a point that moves with the obstacle.
// The scene's colliders implement it (scene/collider.h).
#include <optional>
#include <vector>

#include "core/types.h"

namespace Vornu {

namespace surface {
class ColliderSurfaces;
}

class ParticleState;

class Obstacle {
public:
    virtual ~Obstacle() = default;

    // The length of the frame about to run, over which the last move is spread.
    virtual void begin_frame(double frame_length) = 0;
    // The frame is over, finished or abandoned: its move is consumed.
    virtual void end_frame() = 0;
    // Pushes the particles out of the shape; dt is the substep length.
    virtual void collide(ParticleState& particles, double dt, double thickness) = 0;

    // A point given in the obstacle's own frame, placed at its current pose.
    virtual Vector3 world_point(const Vector3& local) const = 0;
    // Vertex `index` of the obstacle's surface at its current pose; none for a shape
    // without vertices or an index that names none.
    virtual std::optional<Vector3> world_vertex(int index) const = 0;
    // The friction coefficient of its contacts.
    virtual double get_friction() const = 0;
    // Appends the shape at its current pose to the surfaces the contact kernels keep cloth
    // away from (core/surface_contacts/collider_surfaces.h), its points to the end of points.
    virtual void add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const = 0;

    // Whether the obstacle moved before this frame: its surface then sweeps through the frame.
    virtual bool moving() const = 0;
    // Where a point fixed to the obstacle goes as the obstacle moves from the share `from` of
    // its frame's move to the share `to` (0: where it was, 1: its current pose; between, the
    // move's translation in proportion and its turn along the shortest arc).
    virtual Vector3 carry(const Vector3& point, double from, double to) const = 0;
};

}  // namespace Vornu
