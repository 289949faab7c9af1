/*
 * Builds, reposes and measures the rigid colliders, whose points all share one flat array. add_*
 * validate their input first, then begin_collider reserves a Collider record and a run of points
 * at the end of the array, and the first pose is written. Capsules and meshes also append their
 * edges, and meshes their triangles, to flat lists that each collider reaches through first_edge
 * and first_triangle. place_* rewrite an existing collider's points in another array of the same
 * layout and leave the topology alone. sweep_gap and triangle_gap read a pose array back through
 * the same first_point offsets: planes, spheres and capsules are measured analytically, and meshes
 * report +infinity.
 */
#include "core/surface_contacts/collider_surfaces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/surface_contacts/intersections.h"
#include "core/surface_contacts/primitive_distance.h"
#include "core/vornu_assert.h"

namespace Vornu::surface {

namespace {

void check_radius(double radius) {
    // !(radius >= 0.0) rejects NaN as well as negatives, because every comparison with NaN is
    // false; infinity is rejected separately.
    if (!(radius >= 0.0) || !std::isfinite(radius)) {
        throw std::invalid_argument("a collider's radius must be a finite number >= 0, not " + std::to_string(radius));
    }
}

Vector3 unit_normal(const Vector3& normal) {
    const double length = normal.norm();
    // Written as !(length > 0.0) so that a NaN length, from any NaN component, throws as well.
    if (!(length > 0.0) || !std::isfinite(length)) throw std::invalid_argument("a plane needs a non-zero finite normal");
    return normal / length;
}

// index is a collider point index, not a reference, and each point takes three entries (x y z), so
// point 2 reads entries 6, 7 and 8.
Vector3 point_at(const std::vector<double>& points, int index) {
    return Vector3(points[3 * static_cast<std::size_t>(index)], points[3 * static_cast<std::size_t>(index) + 1],
                   points[3 * static_cast<std::size_t>(index) + 2]);
}

// Distance from p to the segment a-b (a point when a = b).
double point_segment_distance(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    const double length2 = ab.squaredNorm();
    // t is p's projection onto the line, clamped to the segment. When a == b, length2 is 0 and t =
    // 0, which gives the distance to a. Example: a=(0,0,0), b=(2,0,0), p=(3,1,0) gives t = 6/4,
    // clamped to 1, so the distance is |(2,0,0)-(3,1,0)| = sqrt 2.
    const double t = length2 > 0.0 ? std::clamp((p - a).dot(ab) / length2, 0.0, 1.0) : 0.0;
    return (a + t * ab - p).norm();
}

}  // namespace

double ColliderSurfaces::sweep_gap(int c, const std::vector<double>& points, const Vector3& a, const Vector3& b) const {
    const Collider& collider = list.at(c);
    const int first = collider.first_point;
    switch (collider.shape) {
        case ColliderShape::Plane: {
            const Vector3 o = point_at(points, first);
            // write_plane stores o + u and o + v with u and v orthonormal, so this cross product
            // is u x v, the unit normal, and the dot products below are signed distances.
            const Vector3 n = (point_at(points, first + 1) - o).cross(point_at(points, first + 2) - o);
            // The signed distance is linear along the segment, so its least value lies at an end;
            // it is negative when an end lies behind the plane.
            return std::min(n.dot(a - o), n.dot(b - o));
        }
        case ColliderShape::Sphere:
            return point_segment_distance(point_at(points, first), a, b) - collider.radius;
        case ColliderShape::Capsule: {
            const Vector3 s = point_at(points, first);
            const Vector3 e = point_at(points, first + 1);
            // A still point (a == b) is measured from the point to the axis rather than as a
            // degenerate edge pair.
            if (a == b) return point_segment_distance(a, s, e) - collider.radius;
            return std::sqrt(edge_edge_features(s, e, a, b).squared) - collider.radius;
        }
        case ColliderShape::Mesh:
            break;
    }
    return std::numeric_limits<double>::infinity();
}

double ColliderSurfaces::triangle_gap(int c, const std::vector<double>& points, const Vector3& a, const Vector3& b,
                                      const Vector3& d) const {
    const Collider& collider = list.at(c);
    const int first = collider.first_point;
    switch (collider.shape) {
        case ColliderShape::Plane:
            // The signed distance is linear over the triangle, so its least value lies at a
            // corner; each corner is passed as a zero-length sweep.
            return std::min({sweep_gap(c, points, a, a), sweep_gap(c, points, b, b), sweep_gap(c, points, d, d)});
        case ColliderShape::Sphere:
            return std::sqrt(point_triangle_features(point_at(points, first), a, b, d).squared) - collider.radius;
        case ColliderShape::Capsule: {
            const Vector3 s = point_at(points, first);
            const Vector3 e = point_at(points, first + 1);
            // An axis that crosses the triangle is at distance 0 from it, so the gap is just minus
            // the radius.
            if (segment_meets_triangle(s, e, {a, b, d})) return -collider.radius;
            // When the axis does not cross, the closest pair is an axis end against the triangle
            // or the axis against one of the triangle's three edges. All five distances are
            // compared squared, and only one root is taken.
            const double squared = std::min({point_triangle_features(s, a, b, d).squared,
                                             point_triangle_features(e, a, b, d).squared,
                                             edge_edge_features(s, e, a, b).squared, edge_edge_features(s, e, b, d).squared,
                                             edge_edge_features(s, e, d, a).squared});
            return std::sqrt(squared) - collider.radius;
        }
        case ColliderShape::Mesh:
            break;
    }
    return std::numeric_limits<double>::infinity();
}

int ColliderSurfaces::begin_collider(ColliderShape shape, double radius, int point_count) {
    const int edges_before = static_cast<int>(edge_collider.size());
    const int triangles_before = static_cast<int>(triangle_collider.size());
    // first_point is the running point total, and first_triangle and first_edge are the current
    // list lengths, so each collider's points, triangles and edges form contiguous runs. The
    // counts start at 0 and are set by add_capsule and add_mesh. points is not resized here; each
    // caller does that.
    list.push_back({shape, radius, points_total, point_count, triangles_before, 0, edges_before, 0});
    points_total += point_count;
    return static_cast<int>(list.size()) - 1;
}

void ColliderSurfaces::write_point(int index, const Vector3& p, std::vector<double>& points) const {
    VORNU_ASSERT(points.size() >= 3 * static_cast<std::size_t>(index + 1), "a pose array is shorter than the colliders' points");
    for (int k = 0; k < 3; ++k) points[3 * static_cast<std::size_t>(index) + k] = p[k];
}

void ColliderSurfaces::write_plane(const Collider& c, const Vector3& origin, const Vector3& normal,
                                   std::vector<double>& points) const {
    const Vector3 n = unit_normal(normal);
    // u: the unit vector along the axis least aligned with n, made perpendicular to it.
    Vector3 axis = Vector3::Zero();
    int least = 0;
    // The axis of the smallest |n| component has n_k^2 <= 1/3, so the axis minus its projection on
    // n has length at least sqrt(2/3) and normalizing is well conditioned. Example: n = (0.6, 0,
    // 0.8) picks the y axis, giving u = (0, 1, 0) and v = n x u = (-0.8, 0, 0.6), with u x v = n.
    n.cwiseAbs().minCoeff(&least);
    axis[least] = 1.0;
    const Vector3 u = (axis - axis.dot(n) * n).normalized();
    const Vector3 v = n.cross(u);
    write_point(c.first_point, origin, points);
    write_point(c.first_point + 1, origin + u, points);
    write_point(c.first_point + 2, origin + v, points);
}

int ColliderSurfaces::add_plane(const Vector3& origin, const Vector3& normal, std::vector<double>& points) {
    // The normal is validated before begin_collider, so a zero normal throws without leaving a
    // half-added collider behind.
    unit_normal(normal);
    const int c = begin_collider(ColliderShape::Plane, 0.0, 3);
    // Grows the array to cover the new collider's points; the earlier colliders' coordinates keep
    // their places.
    points.resize(3 * static_cast<std::size_t>(points_total));
    write_plane(list[c], origin, normal, points);
    return c;
}

int ColliderSurfaces::add_sphere(const Vector3& centre, double radius, std::vector<double>& points) {
    // The radius is checked before begin_collider, for the same reason as in add_plane.
    check_radius(radius);
    const int c = begin_collider(ColliderShape::Sphere, radius, 1);
    points.resize(3 * static_cast<std::size_t>(points_total));
    write_point(list[c].first_point, centre, points);
    return c;
}

int ColliderSurfaces::add_capsule(const Vector3& start, const Vector3& end, double radius, std::vector<double>& points) {
    check_radius(radius);
    const int c = begin_collider(ColliderShape::Capsule, radius, 2);
    points.resize(3 * static_cast<std::size_t>(points_total));
    write_point(list[c].first_point, start, points);
    write_point(list[c].first_point + 1, end, points);
    // The axis becomes one edge, at index first_edge, so edge-edge pairs meet it as they would a
    // mesh edge; its squared length here is its rest length for the mollifier.
    edge_points.push_back(list[c].first_point);
    edge_points.push_back(list[c].first_point + 1);
    edge_collider.push_back(c);
    edge_length2.push_back((end - start).squaredNorm());
    list[c].edge_count = 1;
    return c;
}

int ColliderSurfaces::add_mesh(const std::vector<double>& vertices, const std::vector<int>& triangles,
                               std::vector<double>& points) {
    if (vertices.size() % 3 != 0 || triangles.size() % 3 != 0) {
        throw std::invalid_argument("a mesh needs 3 coordinates per vertex and 3 indices per triangle");
    }
    const int vertex_count = static_cast<int>(vertices.size() / 3);
    // Every index is checked before begin_collider, so a bad triangle throws with nothing
    // appended.
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        if (triangles[k] < 0 || triangles[k] >= vertex_count) {
            throw std::invalid_argument("mesh triangle " + std::to_string(k / 3) + " names vertex " +
                                        std::to_string(triangles[k]) + ", but the mesh has " +
                                        std::to_string(vertex_count) + " vertices");
        }
    }
    const int c = begin_collider(ColliderShape::Mesh, 0.0, vertex_count);
    const int base = list[c].first_point;
    points.resize(3 * static_cast<std::size_t>(points_total));
    std::copy(vertices.begin(), vertices.end(), points.begin() + 3 * static_cast<std::ptrdiff_t>(base));
    std::vector<std::pair<int, int>> edges;
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            // Triangles are stored with global point indices: base plus the local vertex index.
            triangle_points.push_back(base + triangles[t + k]);
            const int a = triangles[t + k];
            const int b = triangles[t + (k + 1) % 3];
            // Each edge is keyed as (min, max), so the two triangles sharing it yield equal
            // entries; a repeated corner yields no edge.
            if (a != b) edges.emplace_back(std::min(a, b), std::max(a, b));
        }
        triangle_collider.push_back(c);
    }
    // Sorting and then unique leaves each edge once. Example: triangles (0,1,2) and (2,1,3) give
    // six entries with (1,2) twice, so five edges remain.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const auto& [a, b] : edges) {
        edge_points.push_back(base + a);
        edge_points.push_back(base + b);
        edge_collider.push_back(c);
        double length2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Uses the local indices into the input vertices, which hold the same coordinates that
            // were just copied at base.
            const double d = vertices[3 * static_cast<std::size_t>(b) + k] - vertices[3 * static_cast<std::size_t>(a) + k];
            length2 += d * d;
        }
        edge_length2.push_back(length2);
    }
    list[c].triangle_count = static_cast<int>(triangles.size() / 3);
    list[c].edge_count = static_cast<int>(edges.size());
    return c;
}

void ColliderSurfaces::place_plane(int c, const Vector3& origin, const Vector3& normal,
                                   std::vector<double>& points) const {
    // The place_* methods are const and only rewrite coordinates; the target array must already
    // have the layout that add_* produced.
    VORNU_ASSERT(list.at(c).shape == ColliderShape::Plane, "placing a collider as a shape it is not");
    write_plane(list[c], origin, normal, points);
}

void ColliderSurfaces::place_sphere(int c, const Vector3& centre, std::vector<double>& points) const {
    VORNU_ASSERT(list.at(c).shape == ColliderShape::Sphere, "placing a collider as a shape it is not");
    write_point(list[c].first_point, centre, points);
}

void ColliderSurfaces::place_capsule(int c, const Vector3& start, const Vector3& end, std::vector<double>& points) const {
    VORNU_ASSERT(list.at(c).shape == ColliderShape::Capsule, "placing a collider as a shape it is not");
    write_point(list[c].first_point, start, points);
    write_point(list[c].first_point + 1, end, points);
}

void ColliderSurfaces::place_mesh(int c, const std::vector<double>& vertices, std::vector<double>& points) const {
    VORNU_ASSERT(list.at(c).shape == ColliderShape::Mesh, "placing a collider as a shape it is not");
    // The topology is fixed by add_mesh, so a pose must supply exactly point_count vertices.
    VORNU_ASSERT(vertices.size() == 3 * static_cast<std::size_t>(list[c].point_count), "a mesh pose with another vertex count");
    std::copy(vertices.begin(), vertices.end(), points.begin() + 3 * static_cast<std::ptrdiff_t>(list[c].first_point));
}

}  // namespace Vornu::surface
