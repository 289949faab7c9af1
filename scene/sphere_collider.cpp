// Sphere contact against the radius inflated by the thickness, R = radius + thickness: a
// particle within R of the centre goes to centre + R n along its own direction n. A
// particle at the centre (closer than 1e-6) has no direction and leaves upward (+y).
#include "scene/sphere_collider.h"

#include <cmath>

#include "core/particle_state.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "scene/value_ranges.h"

namespace Vornu {

SphereCollider::SphereCollider(const Vector3& center, double radius, double friction)
    : Collider(friction, center), center(center), radius(radius) {
    check_point("center", center, value_ranges::kCoordinate);
    check_value("radius", radius, value_ranges::kRadius);
}

void SphereCollider::collide(ParticleState& particles, double dt, double thickness) {
    const SurfaceMotion motion = surface_motion();
    const double reach = radius + thickness;
    for (Particle& particle : particles.particles()) {
        Vector3 offset = particle.get_position() - center;
        double distance = offset.norm();
        if (distance <= 1e-6) {
            offset = Vector3(0.0, reach, 0.0);
            distance = reach;
        }
        if (!(distance <= reach)) continue;
        const double length_squared = offset.squaredNorm();
        const Vector3 normal = length_squared > 0.0 ? Vector3(offset / std::sqrt(length_squared)) : offset;
        respond(particle, center + normal * reach, normal, motion, dt);
    }
}

// A sphere has no orientation: only the centre follows the pose.
void SphereCollider::move(const Vector3& new_position, const Quaternion& new_rotation) {
    Collider::move(new_position, new_rotation);
    center = new_position;
}

void SphereCollider::add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const {
    surfaces.add_sphere(center, radius, points);
}

}  // namespace Vornu
