#pragma once
// One-sided infinite plane: particles closer than thickness in front of it, or anywhere
// behind it, are brought to the distance thickness in front.
#include "scene/collider.h"

namespace Vornu {

class PlaneCollider : public Collider {
public:
    // std::invalid_argument for an origin or a friction out of range, or a normal of no
    // length (scene/value_ranges.h).
    PlaneCollider(const Vector3& origin, const Vector3& normal, double friction);

    ColliderKind kind() const override { return ColliderKind::PLANE; }
    void collide(ParticleState& particles, double dt, double thickness) override;
    void add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const override;
    void move(const Vector3& new_position, const Quaternion& new_rotation) override;

    const Vector3& get_origin() const { return origin; }
    void set_origin(const Vector3& o) { origin = o; }
    const Vector3& get_normal() const { return normal; }
    // Stores the normal divided by its length (a zero normal unchanged).
    void set_normal(const Vector3& n);

protected:
    // A move turns the current geometry (its normal turns by the rotation given).
    Quaternion turn_of_move() const override;

private:
    Vector3 origin;
    Vector3 normal;
};

}  // namespace Vornu
