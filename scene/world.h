#pragma once
// The scene container: cloths, colliders and forces held by shared handle, and the four
// environment settings. The solver reads only the forces, the colliders and the thickness,
// through the SolverWorld interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/force.h"
#include "core/solver_world.h"
#include "core/types.h"

namespace Vornu {

class Cloth;
class Collider;

class World : public SolverWorld {
public:
    World();
    ~World();

    void add_cloth(std::shared_ptr<Cloth> cloth);
    void add_collider(std::shared_ptr<Collider> collider);
    void add_force(std::shared_ptr<Force> force);
    void clear();

    void add_plane_collider(const Vector3& position, const Vector3& normal, double friction,
                            const std::string& name);
    void add_sphere_collider(const Vector3& center, double radius, double friction,
                             const std::string& name);
    void add_capsule_collider(const Vector3& start, const Vector3& end, double radius,
                              double friction, const std::string& name);
    void add_mesh_collider(const std::string& path, double friction, const std::string& name);

    // The four settings are checked against their ranges (scene/value_ranges.h):
    // std::invalid_argument naming the setting, and the setting keeps its value.
    void set_gravity(const Vector3& g);
    const Vector3& get_gravity() const { return gravity; }
    void set_wind(const Vector3& w);
    const Vector3& get_wind() const { return wind; }
    void set_air_density(double density);
    double get_air_density() const { return air_density; }
    void set_thickness(double t);
    double get_thickness() const override { return thickness; }

    const std::vector<std::shared_ptr<Cloth>>& get_cloths() const { return cloths; }
    const std::vector<std::shared_ptr<Collider>>& get_colliders() const { return colliders; }
    const std::vector<std::shared_ptr<Force>>& get_forces() const override { return forces; }
    std::size_t obstacle_count() const override { return colliders.size(); }
    Obstacle& obstacle(std::size_t index) const override;
    void surface_triangles(std::vector<int>& out) const override;

    // Moves the collider at `index`, if there is one, once its pose is checked (a position
    // within the coordinate range, a rotation of some length): std::invalid_argument, and
    // nothing moves.
    void move_collider(std::uint64_t index, const Vector3& new_position, const Vector4& new_rotation);

private:
    std::vector<std::shared_ptr<Cloth>> cloths;
    std::vector<std::shared_ptr<Collider>> colliders;
    std::vector<std::shared_ptr<Force>> forces;
    Vector3 gravity;
    Vector3 wind;
    double air_density;
    double thickness;
};

}  // namespace Vornu
