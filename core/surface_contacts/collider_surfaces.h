#pragma once
// The colliders as the contact kernels see them: points (one array for all colliders, the
// "collider" side of core/surface_contacts/contact_pair.h) and the primitives over them.
//   plane    3 points: o, o + u, o + v, with u, v orthonormal and u x v the normal; cloth
//            vertices meet it as point-plane pairs.
//   sphere   1 point, its centre, with the radius as the pairs' offset: cloth triangles
//            meet the centre as point-triangle pairs, which also cover the triangles' edges
//            and vertices, so a sphere smaller than a cell is still kept out.
//   capsule  2 points, its axis's ends, and the axis as an edge, with the radius as offset:
//            cloth edges meet the axis as edge-edge pairs, cloth triangles each end as
//            point-triangle pairs. A triangle's distance to a segment is reached at an end
//            or on an edge of the triangle, so a thin capsule passing between two vertices
//            is still caught.
//   mesh     its vertices, triangles and edges: cloth vertices meet its triangles, its
//            vertices meet cloth triangles, and edges meet edges.
// The topology is fixed when a collider is added; each pose is a point array, written by
// add_* for the first pose and by place_* for any other (the start and the end of a step).
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace Vornu::surface {

enum class ColliderShape : std::uint8_t { Plane, Sphere, Capsule, Mesh };

class ColliderSurfaces {
public:
    struct Collider {
        ColliderShape shape;
        double radius;  // sphere and capsule; 0 otherwise
        int first_point;
        int point_count;
        int first_triangle;
        int triangle_count;
        int first_edge;
        int edge_count;
    };

    // Each appends one collider, writing its points at this pose to the end of points, and
    // returns its index. std::invalid_argument for a zero normal, a negative or non-finite
    // radius, or a mesh triangle that names a missing vertex.
    int add_plane(const Vector3& origin, const Vector3& normal, std::vector<double>& points);
    int add_sphere(const Vector3& centre, double radius, std::vector<double>& points);
    int add_capsule(const Vector3& start, const Vector3& end, double radius, std::vector<double>& points);
    // vertices: 3 doubles per vertex; triangles: 3 vertex indices each.
    int add_mesh(const std::vector<double>& vertices, const std::vector<int>& triangles, std::vector<double>& points);

    // Rewrite collider c's points in an array of the same layout for another pose.
    void place_plane(int c, const Vector3& origin, const Vector3& normal, std::vector<double>& points) const;
    void place_sphere(int c, const Vector3& centre, std::vector<double>& points) const;
    void place_capsule(int c, const Vector3& start, const Vector3& end, std::vector<double>& points) const;
    void place_mesh(int c, const std::vector<double>& vertices, std::vector<double>& points) const;

    // The least gap (m) between collider c's surface in points and a point moving straight
    // from a to b: negative where the segment enters the solid, +infinity for a mesh (its
    // sweep is not measured).
    double sweep_gap(int c, const std::vector<double>& points, const Vector3& a, const Vector3& b) const;

    // The least gap (m) between collider c's surface and the triangle a b d (minus the
    // radius where a capsule's axis pierces it), +infinity for a mesh.
    double triangle_gap(int c, const std::vector<double>& points, const Vector3& a, const Vector3& b,
                        const Vector3& d) const;

    const std::vector<Collider>& colliders() const { return list; }
    int point_count() const { return points_total; }
    // Mesh triangles, 3 collider point indices each, and their colliders.
    const std::vector<int>& triangles() const { return triangle_points; }
    const std::vector<int>& triangle_owner() const { return triangle_collider; }
    // Mesh edges and capsule axes, 2 collider point indices each, their colliders, and their
    // squared lengths when added (the edge-edge mollifier's scale; colliders are rigid).
    const std::vector<int>& edges() const { return edge_points; }
    const std::vector<int>& edge_owner() const { return edge_collider; }
    const std::vector<double>& edge_rest_length2() const { return edge_length2; }

private:
    int begin_collider(ColliderShape shape, double radius, int point_count);
    void write_point(int index, const Vector3& p, std::vector<double>& points) const;
    void write_plane(const Collider& c, const Vector3& origin, const Vector3& normal, std::vector<double>& points) const;

    std::vector<Collider> list;
    int points_total = 0;
    std::vector<int> triangle_points;
    std::vector<int> triangle_collider;
    std::vector<int> edge_points;
    std::vector<int> edge_collider;
    std::vector<double> edge_length2;
};

}  // namespace Vornu::surface
