// Placeholder until the mesh collider lands.
#include "scene/mesh_collider.h"

#include <stdexcept>

namespace Vornu {

MeshCollider::MeshCollider(const std::string& path, double f) : Collider(f, Vector3::Zero()), mesh_path(path) {
    throw std::logic_error("not built yet");
}
MeshCollider::MeshCollider(const std::vector<Vector3>&, const std::vector<Triangle>&, double f)
    : Collider(f, Vector3::Zero()) {
    throw std::logic_error("not built yet");
}
void MeshCollider::collide(Solver&, double, double) {}
void MeshCollider::move(const Vector3& p, const Quaternion& q) { Collider::move(p, q); }

}  // namespace Vornu
