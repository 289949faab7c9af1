// Plane contact: signed distance h = n . (x - origin); a particle with h <= thickness is
// lifted along n to h = thickness. The test is one-sided, so a particle behind the plane,
// however deep, comes out in front of it.
#include "scene/plane_collider.h"

#include <cmath>

#include "core/particle_state.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "scene/value_ranges.h"

namespace Vornu {

PlaneCollider::PlaneCollider(const Vector3& origin, const Vector3& normal, double friction)
    : Collider(friction, origin), origin(origin) {
    check_point("origin", origin, value_ranges::kCoordinate);
    check_direction("normal", normal);
    set_normal(normal);
}

void PlaneCollider::set_normal(const Vector3& n) {
    const double length_squared = n.squaredNorm();
    normal = length_squared > 0.0 ? Vector3(n / std::sqrt(length_squared)) : n;
}

void PlaneCollider::collide(ParticleState& particles, double dt, double thickness) {
    const SurfaceMotion motion = surface_motion();
    for (Particle& particle : particles.particles()) {
        const Vector3& x = particle.get_position();
        const double h = normal.dot(x - origin);
        if (!(h <= thickness)) continue;
        const Vector3 contact = x + normal * (thickness - h);
        respond(particle, contact, normal, motion, dt);
    }
}

// The rotation turns the current normal (it does not replace an original one), so two
// moves with the same rotation turn the plane twice.
void PlaneCollider::move(const Vector3& new_position, const Quaternion& new_rotation) {
    origin = new_position;
    normal = rotate(new_rotation, normal);
    Collider::move(new_position, new_rotation);
}

Quaternion PlaneCollider::turn_of_move() const { return moved_since_frame() ? rotation : identity_rotation(); }

void PlaneCollider::add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const {
    surfaces.add_plane(origin, normal, points);
}

}  // namespace Vornu
