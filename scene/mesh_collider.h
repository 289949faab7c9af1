#pragma once
// Rigid triangle mesh. Each particle is kept at the distance thickness from its nearest
// triangle, on whichever side it is; the nearest triangle comes from a bounding-volume
// hierarchy that move() rebuilds.
#include <string>
#include <vector>

#include "core/triangle.h"
#include "scene/collider.h"
#include "scene/triangle_bvh.h"

namespace Vornu {

class MeshCollider : public Collider {
public:
    // Loads the mesh from an OBJ file, its vertices scaled per axis by `scale`;
    // std::runtime_error "Could not load mesh: " + path, std::invalid_argument naming
    // "scale" when a factor is out of range (scene/value_ranges.h).
    MeshCollider(const std::string& path, double friction, const Vector3& scale = Vector3::Ones());
    // std::invalid_argument when a triangle names a vertex that does not exist, or a vertex
    // or the friction is out of range (scene/value_ranges.h).
    MeshCollider(const std::vector<Vector3>& vertices, const std::vector<Triangle>& triangle_list,
                 double friction);

    ColliderKind kind() const override { return ColliderKind::MESH; }
    void collide(ParticleState& particles, double dt, double thickness) override;
    void add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const override;
    void move(const Vector3& new_position, const Quaternion& new_rotation) override;

    const std::string& get_mesh_path() const { return mesh_path; }
    void set_mesh_path(const std::string& path) { mesh_path = path; }
    // The factors the file's vertices were scaled by; (1, 1, 1) for a mesh given as vertices.
    const Vector3& get_scale() const { return scale; }
    const std::vector<Vector3>& get_world_vertices() const { return world_vertices; }
    // The triangles in input order, as indices into the vertex lists.
    const std::vector<Triangle>& get_triangles() const { return triangles; }
    // The vertex at the current pose, when the index names one (an attachment's target).
    std::optional<Vector3> world_vertex(int index) const override;

private:
    std::string mesh_path;
    Vector3 scale = Vector3::Ones();
    std::vector<Vector3> local_vertices;
    std::vector<Vector3> world_vertices;
    std::vector<Triangle> triangles;
    TriangleBVH bvh;
};

}  // namespace Vornu
