#pragma once
// Base of the rigid obstacles. A collider keeps its pose and the pose before its last
// move; the difference, spread over the frame that follows the move, is the surface
// velocity used for friction against a moving collider.
//
// Contact response for a particle found inside the inflated shape, with contact point
// x_c, normal n and surface velocity v_s = v_lin + w x (x_c - position):
//   d   = (x_c - x_old) - v_s dt            (motion relative to the surface)
//   d_n = (n . d) n,  d_t = d - d_n
//   x = x_c,  x_old = x_c - (v_s dt + d_n + (1 - friction) d_t)
// so the particle keeps the surface's own motion plus its relative normal motion and the
// share (1 - friction) of its relative tangential motion.
#include <cstdint>
#include <optional>
#include <string>

#include "core/obstacle.h"
#include "core/types.h"

namespace Vornu {

class Particle;

// Which shape a collider is: the places that read or write a shape's own fields (scene
// files, snapshots) switch on it.
enum class ColliderKind : std::uint8_t { PLANE, SPHERE, CAPSULE, MESH };

// Each shape implements Obstacle::collide and names its kind.
class Collider : public Obstacle {
public:
    virtual ColliderKind kind() const = 0;
    // Sets a new absolute pose; shapes carry their geometry along and call the base.
    virtual void move(const Vector3& new_position, const Quaternion& new_rotation);

    double get_friction() const override { return friction; }
    // std::invalid_argument naming "friction" outside its range (scene/value_ranges.h).
    void set_friction(double f);
    const std::string& get_name() const { return name; }
    void set_name(const std::string& n) { name = n; }
    const Vector3& get_position() const { return position; }
    const Quaternion& get_rotation() const { return rotation; }
    const Vector3& get_previous_position() const { return previous_position; }
    const Quaternion& get_previous_rotation() const { return previous_rotation; }

    // Direct pose writes, used when a snapshot restores a running simulation.
    void set_pose(const Vector3& pos, const Quaternion& rot, const Vector3& prev_pos,
                  const Quaternion& prev_rot);

    Vector3 linear_velocity(double dt) const;
    Vector3 angular_velocity(double dt) const;

    // Frame bookkeeping done by the solver: the frame length over which the last move is
    // spread, and the end of the frame, after which the move is consumed.
    void begin_frame(double frame_length) override { frame_time = frame_length; }
    void end_frame() override;

    // position + R(local), with the stored rotation applied unnormalised.
    Vector3 world_point(const Vector3& local) const override;
    // A shape without vertices has none; the mesh overrides this.
    std::optional<Vector3> world_vertex(int index) const override;

    bool moving() const override;
    Vector3 carry(const Vector3& point, double from, double to) const override;

protected:
    // The friction is checked as set_friction checks it; each shape checks its own figures.
    Collider(double friction, const Vector3& position);

    // Surface motion for this frame, computed once per collide() call.
    struct SurfaceMotion {
        Vector3 linear;
        Vector3 angular;
    };
    SurfaceMotion surface_motion() const;
    // The turn the last move gave the shape's geometry about the previous position: the
    // rotation relative to the previous one for shapes placed at an absolute pose; the
    // shapes whose move turns their current geometry by the given rotation override it.
    virtual Quaternion turn_of_move() const;
    // Whether the collider was moved since the last frame ended (or a restored pose differs
    // from the one before it).
    bool moved_since_frame() const { return moved; }
    void respond(Particle& particle, const Vector3& contact, const Vector3& normal,
                 const SurfaceMotion& motion, double dt) const;

    double friction;
    Vector3 position;
    Quaternion rotation;
    Vector3 previous_position;
    Quaternion previous_rotation;
    std::string name;

private:
    double frame_time = 0.0;
    bool moved = false;
};

}  // namespace Vornu
