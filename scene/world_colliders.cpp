// The world's collider factories: make one shape, name it and append it in one call. The
// shape is complete before it enters the list, so a failed mesh load adds nothing.
#include <memory>

#include "scene/capsule_collider.h"
#include "scene/mesh_collider.h"
#include "scene/plane_collider.h"
#include "scene/sphere_collider.h"
#include "scene/value_ranges.h"
#include "scene/world.h"

namespace Vornu {

namespace {
template <typename Shape>
std::shared_ptr<Collider> named(std::shared_ptr<Shape> shape, const std::string& name) {
    shape->set_name(name);
    return shape;
}
}  // namespace

void World::add_plane_collider(const Vector3& position, const Vector3& normal, double friction,
                               const std::string& name) {
    check_point("position", position, value_ranges::kCoordinate);  // the plane's origin, by this name here
    add_collider(named(std::make_shared<PlaneCollider>(position, normal, friction), name));
}

void World::add_sphere_collider(const Vector3& center, double radius, double friction, const std::string& name) {
    add_collider(named(std::make_shared<SphereCollider>(center, radius, friction), name));
}

// The shape takes the radius first, the factory after the two ends.
void World::add_capsule_collider(const Vector3& start, const Vector3& end, double radius, double friction,
                                 const std::string& name) {
    add_collider(named(std::make_shared<CapsuleCollider>(radius, start, end, friction), name));
}

// Loading from the path gives the same collider as building it from the file's vertices
// and index triples and recording the path; it throws "Could not load mesh: " + path.
void World::add_mesh_collider(const std::string& path, double friction, const std::string& name) {
    add_collider(named(std::make_shared<MeshCollider>(path, friction), name));
}

}  // namespace Vornu
