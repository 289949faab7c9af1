/*
 * Holds the scene for the solver. The add methods refuse an empty handle with
 * std::invalid_argument before anything is appended. The setters check each setting against its
 * range before storing it. For the SolverWorld side, colliders are reached as obstacles by index,
 * and the triangles of every cloth come out as one flat index list. clear empties the three lists
 * but keeps the four settings.
 */
#include "scene/world.h"

#include <stdexcept>

#include "core/force.h"
#include "scene/cloth.h"
#include "scene/collider.h"
#include "scene/scene_defaults.h"
#include "scene/value_ranges.h"

namespace Vornu {

namespace {
// The solver assumes every list entry is a live object; an empty handle never gets in.
template <typename T>
void require(const std::shared_ptr<T>& handle, const char* what) {
    if (!handle) throw std::invalid_argument(std::string("World: cannot add an empty ") + what);
}
}  // namespace

World::World()
    : gravity(0.0, scene_defaults::kGravityY, 0.0), wind(Vector3::Zero()), air_density(scene_defaults::kAirDensity),
      thickness(scene_defaults::kThickness) {}

World::~World() = default;

void World::add_cloth(std::shared_ptr<Cloth> cloth) {
    require(cloth, "cloth");
    cloths.push_back(std::move(cloth));
}

void World::add_collider(std::shared_ptr<Collider> collider) {
    require(collider, "collider");
    colliders.push_back(std::move(collider));
}

void World::add_force(std::shared_ptr<Force> force) {
    require(force, "force");
    forces.push_back(std::move(force));
}

void World::set_gravity(const Vector3& g) {
    check_point("gravity", g, value_ranges::kGravity);
    gravity = g;
}

void World::set_wind(const Vector3& w) {
    check_point("wind", w, value_ranges::kWind);
    wind = w;
}

void World::set_air_density(double density) {
    check_value("air_density", density, value_ranges::kAirDensity);
    air_density = density;
}

void World::set_thickness(double t) {
    check_value("thickness", t, value_ranges::kThickness);
    thickness = t;
}

void World::clear() {
    cloths.clear();
    colliders.clear();
    forces.clear();
}

// The index is not checked here, so callers keep it below obstacle_count().
Obstacle& World::obstacle(std::size_t index) const { return *colliders[index]; }

void World::surface_triangles(std::vector<int>& out) const {
    // Clearing first means out holds only this call's triangles, whatever it held before.
    out.clear();
    for (const auto& cloth : cloths) {
        // Three ints per triangle, cloths in list order: cloths of 4 and 2 triangles give 18
        // entries.
        for (const Triangle& t : cloth->get_triangles_native()) out.insert(out.end(), {t.a, t.b, t.c});
    }
}

void World::move_collider(std::uint64_t index, const Vector3& new_position, const Vector4& new_rotation) {
    // An index past the end returns before the pose checks, so even a bad pose throws nothing
    // then.
    if (index >= colliders.size()) return;
    check_point("new_position", new_position, value_ranges::kCoordinate);
    check_rotation("new_rotation", new_rotation);
    colliders[index]->move(new_position, quaternion_from_xyzw(new_rotation));
}

}  // namespace Vornu
