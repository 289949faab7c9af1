// Capsule contact against the radius inflated by the thickness, R = radius + thickness.
// The nearest axis point is Q = start + t a with a = end - start and
// t = clamp(((x - start) . a) / |a|^2, 0, 1) (t = 0 for an axis shorter than 1e-3), so the
// end caps are spheres around start and end. A particle within R of Q goes to Q + R n; one
// on the axis itself has no direction and is left alone.
#include "scene/capsule_collider.h"

#include <algorithm>
#include <cmath>

#include "core/particle_state.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "scene/value_ranges.h"

namespace Vornu {

CapsuleCollider::CapsuleCollider(double radius, const Vector3& start, const Vector3& end, double friction)
    : Collider(friction, (start + end) / 2.0), radius(radius), start(start), end(end) {
    check_value("radius", radius, value_ranges::kRadius);
    check_point("start", start, value_ranges::kCoordinate);
    check_point("end", end, value_ranges::kCoordinate);
    check_segment("end", start, end);
}

void CapsuleCollider::collide(ParticleState& particles, double dt, double thickness) {
    const SurfaceMotion motion = surface_motion();
    const double reach = radius + thickness;
    const Vector3 axis = end - start;
    const double axis_squared = axis.squaredNorm();
    for (Particle& particle : particles.particles()) {
        const Vector3& x = particle.get_position();
        const double t = axis_squared <= 1e-6 ? 0.0 : std::clamp((x - start).dot(axis) / axis_squared, 0.0, 1.0);
        const Vector3 nearest = start + t * axis;
        const Vector3 offset = x - nearest;
        const double distance_squared = offset.squaredNorm();
        if (!(distance_squared < reach * reach && distance_squared > 1e-9)) continue;
        const Vector3 normal = offset / std::sqrt(distance_squared);
        respond(particle, nearest + normal * reach, normal, motion, dt);
    }
}

// The ends turn about the current midpoint by the given rotation and then follow the new
// position: the rotation is applied to the current orientation.
void CapsuleCollider::move(const Vector3& new_position, const Quaternion& new_rotation) {
    start = new_position + rotate(new_rotation, start - position);
    end = new_position + rotate(new_rotation, end - position);
    Collider::move(new_position, new_rotation);
}

Quaternion CapsuleCollider::turn_of_move() const { return moved_since_frame() ? rotation : identity_rotation(); }

void CapsuleCollider::add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const {
    surfaces.add_capsule(start, end, radius, points);
}

}  // namespace Vornu
