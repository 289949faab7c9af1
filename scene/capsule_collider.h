#pragma once
// Capsule: the points within radius of the segment start-end, inflated by the thickness.
#include "scene/collider.h"

namespace Vornu {

class CapsuleCollider : public Collider {
public:
    // std::invalid_argument for a radius, end or friction out of range, or ends that meet
    // (scene/value_ranges.h).
    CapsuleCollider(double radius, const Vector3& start, const Vector3& end, double friction);

    ColliderKind kind() const override { return ColliderKind::CAPSULE; }
    void collide(ParticleState& particles, double dt, double thickness) override;
    void add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const override;
    void move(const Vector3& new_position, const Quaternion& new_rotation) override;

    double get_radius() const { return radius; }
    void set_radius(double r) { radius = r; }
    const Vector3& get_start() const { return start; }
    void set_start(const Vector3& s) { start = s; }
    const Vector3& get_end() const { return end; }
    void set_end(const Vector3& e) { end = e; }

protected:
    // A move turns the current geometry (its ends turn about the previous position by the rotation given).
    Quaternion turn_of_move() const override;

private:
    double radius;
    Vector3 start;
    Vector3 end;
};

}  // namespace Vornu
