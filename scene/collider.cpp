/*
 * Keeps a collider's pose and its pose before the last move, and turns their difference into
 * surface motion. move shifts the current pose into the previous one and sets the moved flag,
 * end_frame consumes the move, and set_pose restores both poses from a snapshot. moving and carry
 * read the flag and the pose difference, while the velocities divide that difference by the frame
 * time set in begin_frame. respond applies the friction rule with that motion.
 */
#include "scene/collider.h"

#include "core/particle.h"
#include "scene/value_ranges.h"

namespace Vornu {

Collider::Collider(double friction, const Vector3& position)
    : friction(friction), position(position), rotation(identity_rotation()), previous_position(position),
      previous_rotation(identity_rotation()) {
    check_value("friction", friction, value_ranges::kFriction);
}

void Collider::set_friction(double f) {
    check_value("friction", f, value_ranges::kFriction);
    friction = f;
}

void Collider::move(const Vector3& new_position, const Quaternion& new_rotation) {
    // Two moves within one frame leave only the last step as the move, since the previous pose
    // becomes the pose just before it.
    previous_position = position;
    previous_rotation = rotation;
    position = new_position;
    rotation = new_rotation;
    moved = true;
}

void Collider::set_pose(const Vector3& pos, const Quaternion& rot, const Vector3& prev_pos,
                        const Quaternion& prev_rot) {
    position = pos;
    rotation = rot;
    previous_position = prev_pos;
    previous_rotation = prev_rot;
    // Coefficients are compared exactly, so a rotation restored with its signs flipped counts as a
    // change.
    moved = position != previous_position || rotation.coeffs() != previous_rotation.coeffs();
}

void Collider::end_frame() {
    previous_position = position;
    previous_rotation = rotation;
    moved = false;
}

Vector3 Collider::world_point(const Vector3& local) const { return position + rotate(rotation, local); }

std::optional<Vector3> Collider::world_vertex(int /*index*/) const { return std::nullopt; }

Quaternion Collider::turn_of_move() const { return rotation * previous_rotation.conjugate(); }

bool Collider::moving() const {
    // A move back to the same pose sets the flag but gives no shift and a turn with a zero vector
    // part, so it is not moving.
    return moved && (position != previous_position || turn_of_move().vec().squaredNorm() > 0.0);
}

namespace {

// The move's rigid motion up to share f: x -> p0 + f (p1 - p0) + turn_f (x - p0).
struct PartialMove {
    Vector3 origin;
    Vector3 shift;
    Quaternion turn;

    PartialMove(const Vector3& p0, const Vector3& p1, const Quaternion& whole_turn, double f)
        : origin(p0), shift(f * (p1 - p0)), turn(identity_rotation().slerp(f, whole_turn.normalized())) {}
    Vector3 apply(const Vector3& x) const { return origin + shift + rotate(turn, x - origin); }
    Vector3 undo(const Vector3& y) const { return origin + rotate(turn.conjugate(), y - origin - shift); }
};

}  // namespace

// The point's place at share `from` taken back to where the move began, then forward.
Vector3 Collider::carry(const Vector3& point, double from, double to) const {
    if (from == to || !moving()) return point;
    const Quaternion turn = turn_of_move();
    // From share 0.5 to share 1, the point is first taken back through half the move, then carried
    // through the whole move.
    const Vector3 at_start = PartialMove(previous_position, position, turn, from).undo(point);
    return PartialMove(previous_position, position, turn, to).apply(at_start);
}

Vector3 Collider::linear_velocity(double dt) const {
    // A frame this short or unset reports no velocity, rather than dividing by a near-zero time.
    if (dt <= 1e-6) return Vector3::Zero();
    return (position - previous_position) / dt;
}

// Angle and axis of rotation * conjugate(previous_rotation), taken as stored (no
// normalisation); Eigen's angle-axis conversion falls back to an underflow-safe norm for a
// tiny vector part and yields angle 0 for a zero one.
Vector3 Collider::angular_velocity(double dt) const {
    if (dt <= 1e-6) return Vector3::Zero();
    const Quaternion q = rotation * previous_rotation.conjugate();
    const Eigen::AngleAxisd angle_axis(q);
    return angle_axis.axis() * angle_axis.angle() / dt;
}

Collider::SurfaceMotion Collider::surface_motion() const {
    return {linear_velocity(frame_time), angular_velocity(frame_time)};
}

void Collider::respond(Particle& particle, const Vector3& contact, const Vector3& normal,
                       const SurfaceMotion& motion, double dt) const {
    const Vector3 surface_step = (motion.linear + motion.angular.cross(contact - position)) * dt;
    const Vector3 d = (contact - particle.get_old_position()) - surface_step;
    const Vector3 d_n = normal.dot(d) * normal;
    const Vector3 d_t = d - d_n;
    particle.set_position(contact);
    // The old position makes the implied step the surface step plus the normal part and the kept
    // share of the tangential part. With friction 1 the particle moves with the surface
    // tangentially; with friction 0 it keeps its full tangential step.
    particle.set_old_position(contact - (surface_step + d_n + (1.0 - friction) * d_t));
}

}  // namespace Vornu
