// Placeholder until the collider shapes land; replaced by the real factories.
#include <stdexcept>

#include "scene/world.h"

namespace Vornu {

void World::add_plane_collider(const Vector3&, const Vector3&, double, const std::string&) {
    throw std::logic_error("not built yet");
}
void World::add_sphere_collider(const Vector3&, double, double, const std::string&) {
    throw std::logic_error("not built yet");
}
void World::add_capsule_collider(const Vector3&, const Vector3&, double, double, const std::string&) {
    throw std::logic_error("not built yet");
}
void World::add_mesh_collider(const std::string&, double, const std::string&) {
    throw std::logic_error("not built yet");
}

}  // namespace Vornu
