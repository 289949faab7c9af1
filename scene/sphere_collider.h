#pragma once
// Solid sphere inflated by the thickness.
#include "scene/collider.h"

namespace Vornu {

class SphereCollider : public Collider {
public:
    // std::invalid_argument for a centre, radius or friction out of range
    // (scene/value_ranges.h).
    SphereCollider(const Vector3& center, double radius, double friction);

    ColliderKind kind() const override { return ColliderKind::SPHERE; }
    void collide(ParticleState& particles, double dt, double thickness) override;
    void add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const override;
    void move(const Vector3& new_position, const Quaternion& new_rotation) override;

    const Vector3& get_center() const { return center; }
    void set_center(const Vector3& c) { center = c; }
    double get_radius() const { return radius; }
    void set_radius(double r) { radius = r; }

private:
    Vector3 center;
    double radius;
};

}  // namespace Vornu
