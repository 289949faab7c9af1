/*
 * Finds triangles of a mesh that pass through one another or through colliders. Every decision is
 * an exact orientation sign, except the floating-point distances used for spheres and capsules.
 * Both searches first validate the flat position and index arrays with check_mesh. They then get
 * candidates from a BoxGrid over per-triangle bounding boxes: one grid over the mesh itself, or
 * one grid per mesh collider. Triangles are split into fixed-size blocks through
 * ordered_parallel.h, and each block gathers its pairs in its own buffer. The buffers are joined
 * in block order, so the list does not depend on the number of threads.
 */
#include "core/surface_contacts/intersections.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/surface_contacts/box_grid.h"
#include "core/surface_contacts/exact_predicates.h"
#include "core/surface_contacts/ordered_parallel.h"
#include "core/surface_contacts/primitive_distance.h"

namespace Vornu::surface {

namespace {

using exact::orient2d;
using exact::orient3d;

// These are the three axis pairs (x,y), (y,z) and (z,x) that orient2d projects onto. The
// projection onto a pair keeps a triangle's area when the normal's component on the third axis is
// nonzero. So a triangle with area in 3D keeps it in at least one of these projections, which the
// coplanar branch of segment_meets_triangle relies on.
constexpr int kProjections[3][2] = {{0, 1}, {1, 2}, {2, 0}};

bool collinear(const Vector3& a, const Vector3& b, const Vector3& c) {
    // Three points are collinear in 3D exactly when every component of their cross product is
    // zero, that is, when all three projections give a zero sign. The first nonzero sign returns
    // false.
    for (const auto& axes : kProjections) {
        if (orient2d(a, b, c, axes[0], axes[1]) != 0) return false;
    }
    return true;
}

// q, collinear with p and r in the projection, lies between them.
bool between(const Vector3& p, const Vector3& q, const Vector3& r, int i, int j) {
    // The bounds are closed, so q equal to an end counts as between.
    return std::min(p[i], r[i]) <= q[i] && q[i] <= std::max(p[i], r[i]) && std::min(p[j], r[j]) <= q[j] &&
           q[j] <= std::max(p[j], r[j]);
}

bool segments_meet_2d(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1, int i, int j) {
    const int o1 = orient2d(p0, p1, q0, i, j);
    const int o2 = orient2d(p0, p1, q1, i, j);
    const int o3 = orient2d(q0, q1, p0, i, j);
    const int o4 = orient2d(q0, q1, p1, i, j);
    // Strictly opposite signs on both segments mean a proper crossing. Otherwise a zero sign plus
    // the box test covers touching ends and collinear overlap. For example, p0=(0,0), p1=(2,0),
    // q0=(1,0), q1=(1,1) gives o1=0 with q0 between p0 and p1, so the result is true.
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && between(p0, q0, p1, i, j)) || (o2 == 0 && between(p0, q1, p1, i, j)) ||
           (o3 == 0 && between(q0, p0, q1, i, j)) || (o4 == 0 && between(q0, p1, q1, i, j));
}

bool segments_meet_3d(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1) {
    // A nonzero orient3d means the four points are not coplanar, so the segments cannot meet.
    // Requiring a meeting in all three projections keeps a single projection that overlays them
    // from reporting a false contact.
    if (orient3d(p0, p1, q0, q1) != 0) return false;
    for (const auto& axes : kProjections) {
        if (!segments_meet_2d(p0, p1, q0, q1, axes[0], axes[1])) return false;
    }
    return true;
}

bool inside_2d(const Vector3& p, const TrianglePoints& t, int i, int j) {
    const int a = orient2d(t[0], t[1], p, i, j);
    const int b = orient2d(t[1], t[2], p, i, j);
    const int c = orient2d(t[2], t[0], p, i, j);
    // The point is inside or on the boundary unless the signs are mixed, so the test works for
    // either winding of t in this projection. A point on an edge gives one zero sign and still
    // counts.
    return !((a < 0 || b < 0 || c < 0) && (a > 0 || b > 0 || c > 0));
}

// Zero signs mean touching the plane, so they never count as being on one side.
bool strictly_one_side(int a, int b, int c) { return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0); }

// Throws std::invalid_argument before any geometry runs. The message divides the flat index by 3:
// a non-finite value at positions[7] is reported as vertex 2, and a bad entry at triangles[4] as
// triangle 1.
void check_mesh(const std::vector<double>& positions, const std::vector<int>& triangles) {
    if (positions.size() % 3 != 0) throw std::invalid_argument("positions must hold 3 coordinates per vertex");
    if (triangles.size() % 3 != 0) throw std::invalid_argument("triangles must hold 3 vertex indices each");
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (!std::isfinite(positions[k])) {
            throw std::invalid_argument("position of vertex " + std::to_string(k / 3) + " is not finite");
        }
    }
    const int n = static_cast<int>(positions.size() / 3);
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        if (triangles[k] < 0 || triangles[k] >= n) {
            throw std::invalid_argument("triangle " + std::to_string(k / 3) + " names vertex " +
                                        std::to_string(triangles[k]) + ", but there are " + std::to_string(n) +
                                        " vertices");
        }
    }
}

// Reads three consecutive doubles with no bounds check, so index must be below array.size() / 3.
Vector3 point(const std::vector<double>& array, int index) {
    return Vector3(array[3 * static_cast<std::size_t>(index)], array[3 * static_cast<std::size_t>(index) + 1],
                   array[3 * static_cast<std::size_t>(index) + 2]);
}

TrianglePoints triangle(const std::vector<double>& positions, const std::vector<int>& triangles, int t) {
    return {point(positions, triangles[3 * t]), point(positions, triangles[3 * t + 1]),
            point(positions, triangles[3 * t + 2])};
}

// The box of the first two corners is merged with the degenerate box of the third.
Box box_of(const TrianglePoints& t) { return Box::of(t[0], t[1]).merged(Box::of(t[2], t[2])); }

// The triangle's squared distance to a point, in floating point.
double squared_distance_to(const Vector3& p, const TrianglePoints& t) {
    return point_triangle_features(p, t[0], t[1], t[2]).squared;
}

// The closed capsule meets the triangle when the axis crosses it (exact), when either axis end
// lies within radius of the triangle, or when some triangle edge lies within radius of the axis.
// When the axis does not cross the triangle, the closest pair between them involves an axis end or
// a triangle edge, which these checks cover.
bool meets_capsule(const TrianglePoints& t, const Vector3& c0, const Vector3& c1, double radius) {
    if (segment_meets_triangle(c0, c1, t)) return true;
    const double r2 = radius * radius;
    if (squared_distance_to(c0, t) <= r2 || squared_distance_to(c1, t) <= r2) return true;
    for (int k = 0; k < 3; ++k) {
        if (edge_edge_features(t[k], t[(k + 1) % 3], c0, c1).squared <= r2) return true;
    }
    return false;
}

}  // namespace

bool segment_meets_triangle(const Vector3& s0, const Vector3& s1, const TrianglePoints& t) {
    // A triangle without area is treated as the union of its three edges, each tested as a
    // coplanar segment pair.
    if (collinear(t[0], t[1], t[2])) {
        return segments_meet_3d(s0, s1, t[0], t[1]) || segments_meet_3d(s0, s1, t[1], t[2]) ||
               segments_meet_3d(s0, s1, t[2], t[0]);
    }
    const int o0 = orient3d(t[0], t[1], t[2], s0);
    const int o1 = orient3d(t[0], t[1], t[2], s1);
    // Both ends strictly on the same side means no contact. A zero or negative product means the
    // segment reaches the plane.
    if (o0 * o1 > 0) return false;
    // The segment lies in the plane, so it is tested in the first projection where the triangle
    // keeps area. It meets the triangle if an end is inside or it crosses an edge; a segment
    // wholly inside is caught by its ends.
    if (o0 == 0 && o1 == 0) {
        for (const auto& axes : kProjections) {
            const int i = axes[0];
            const int j = axes[1];
            if (orient2d(t[0], t[1], t[2], i, j) == 0) continue;
            return inside_2d(s0, t, i, j) || inside_2d(s1, t, i, j) || segments_meet_2d(s0, s1, t[0], t[1], i, j) ||
                   segments_meet_2d(s0, s1, t[1], t[2], i, j) || segments_meet_2d(s0, s1, t[2], t[0], i, j);
        }
    }
    // The segment crosses or touches the plane at one point: inside when the line passes
    // the three edges on one side.
    const int a = orient3d(s0, s1, t[0], t[1]);
    const int b = orient3d(s0, s1, t[1], t[2]);
    const int c = orient3d(s0, s1, t[2], t[0]);
    // This is the same mixed-sign rule as inside_2d, applied to the 3D orientation of the
    // segment's line against each edge. A zero means the line passes through an edge or a vertex,
    // which counts as touching.
    return !((a < 0 || b < 0 || c < 0) && (a > 0 || b > 0 || c > 0));
}

bool triangles_intersect(const TrianglePoints& p, const TrianglePoints& q) {
    // Early out: one triangle strictly on one side of the other's plane.
    if (strictly_one_side(orient3d(p[0], p[1], p[2], q[0]), orient3d(p[0], p[1], p[2], q[1]),
                          orient3d(p[0], p[1], p[2], q[2])) ||
        strictly_one_side(orient3d(q[0], q[1], q[2], p[0]), orient3d(q[0], q[1], q[2], p[1]),
                          orient3d(q[0], q[1], q[2], p[2]))) {
        return false;
    }
    // After the early out, the triangles meet exactly when some edge of one meets the other, which
    // takes six segment tests in all.
    for (int k = 0; k < 3; ++k) {
        if (segment_meets_triangle(p[k], p[(k + 1) % 3], q) || segment_meets_triangle(q[k], q[(k + 1) % 3], p)) {
            return true;
        }
    }
    return false;
}

std::vector<std::array<int, 2>> find_self_intersections(const std::vector<double>& positions,
                                                        const std::vector<int>& triangles) {
    check_mesh(positions, triangles);
    const int count = static_cast<int>(triangles.size() / 3);
    std::vector<Box> boxes(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) boxes[t] = box_of(triangle(positions, triangles, t));
    BoxGrid grid;
    // Only triangles whose boxes overlap are tested exactly; the grid prunes the quadratic pair
    // set.
    grid.build(boxes, BoxGrid::frame_for({&boxes}, 0.0));

    std::vector<std::vector<std::array<int, 2>>> found(static_cast<std::size_t>(block_count(count)));
    for_each_block(count, [&](int b, int begin, int end) {
        // Reused for every triangle in the block, so its storage is allocated once per block.
        std::vector<int> partners;
        for (int i = begin; i < end; ++i) {
            const int* vi = &triangles[3 * i];
            const TrianglePoints ti = triangle(positions, triangles, i);
            partners.clear();
            grid.visit_overlapping(boxes[i], [&](int j) {
                // Each unordered pair is reported once, as (i, j) with i < j, and a triangle is
                // never tested against itself.
                if (j <= i) return;
                const int* vj = &triangles[3 * j];
                // Triangles that share a vertex index always touch at it, so they are skipped
                // rather than reported. Coincident vertices with different indices are still
                // tested.
                for (int a = 0; a < 3; ++a) {
                    if (vi[a] == vj[0] || vi[a] == vj[1] || vi[a] == vj[2]) return;
                }
                if (triangles_intersect(ti, triangle(positions, triangles, j))) partners.push_back(j);
            });
            // The grid's visit order is not relied on. Sorting each i's partners, with blocks
            // covering ascending i and joined in block order, makes the whole list ascending by
            // (i, j).
            std::sort(partners.begin(), partners.end());
            for (int j : partners) found[b].push_back({i, j});
        }
    });
    std::vector<std::array<int, 2>> pairs;
    join_blocks(found, static_cast<int>(found.size()), pairs);
    return pairs;
}

std::vector<std::array<int, 2>> find_collider_intersections(const std::vector<double>& positions,
                                                            const std::vector<int>& triangles,
                                                            const ColliderSurfaces& colliders,
                                                            const std::vector<double>& collider_points) {
    check_mesh(positions, triangles);
    // Each collider point takes three doubles, so any other length is rejected before indexing.
    if (collider_points.size() != 3 * static_cast<std::size_t>(colliders.point_count())) {
        throw std::invalid_argument("the collider points do not match the colliders");
    }
    const int count = static_cast<int>(triangles.size() / 3);
    const int collider_count = static_cast<int>(colliders.colliders().size());
    // One grid per mesh collider over its triangles.
    std::vector<std::vector<Box>> mesh_boxes(static_cast<std::size_t>(collider_count));
    // Only mesh colliders get a built grid. The other entries stay default and are never visited,
    // because meets reaches mesh_grids only in the Mesh case.
    std::vector<BoxGrid> mesh_grids(static_cast<std::size_t>(collider_count));
    for (int c = 0; c < collider_count; ++c) {
        const ColliderSurfaces::Collider& col = colliders.colliders()[c];
        if (col.shape != ColliderShape::Mesh) continue;
        for (int k = 0; k < col.triangle_count; ++k) {
            // Triangle k of collider c is global triangle first_triangle + k in
            // colliders.triangles(), with its corners read from collider_points.
            mesh_boxes[c].push_back(box_of(triangle(collider_points, colliders.triangles(), col.first_triangle + k)));
        }
        mesh_grids[c].build(mesh_boxes[c], BoxGrid::frame_for({&mesh_boxes[c]}, 0.0));
    }

    auto meets = [&](const TrianglePoints& t, int c) {
        const ColliderSurfaces::Collider& col = colliders.colliders()[c];
        const int p = col.first_point;
        switch (col.shape) {
            case ColliderShape::Plane: {
                // The plane is given by three points starting at first_point. Its orientation
                // sign, not a stored normal, decides which side is behind.
                const Vector3 o = point(collider_points, p);
                const Vector3 u = point(collider_points, p + 1);
                const Vector3 v = point(collider_points, p + 2);
                // On or behind the plane: (x - o) . n <= 0, i.e. orient3d >= 0.
                return orient3d(o, u, v, t[0]) >= 0 || orient3d(o, u, v, t[1]) >= 0 || orient3d(o, u, v, t[2]) >= 0;
            }
            case ColliderShape::Sphere:
                // The sphere's centre is its first point. Because the distance is computed in
                // floating point, a triangle grazing the surface can fall either way.
                return squared_distance_to(point(collider_points, p), t) <= col.radius * col.radius;
            case ColliderShape::Capsule:
                return meets_capsule(t, point(collider_points, p), point(collider_points, p + 1), col.radius);
            case ColliderShape::Mesh: {
                bool hit = false;
                // Once hit is set, the remaining candidates are still visited but no longer tested
                // exactly.
                mesh_grids[c].visit_overlapping(box_of(t), [&](int k) {
                    if (!hit) hit = triangles_intersect(t, triangle(collider_points, colliders.triangles(), col.first_triangle + k));
                });
                return hit;
            }
        }
        // Reached only for a shape value outside the listed cases.
        return false;
    };

    std::vector<std::vector<std::array<int, 2>>> found(static_cast<std::size_t>(block_count(count)));
    for_each_block(count, [&](int b, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const TrianglePoints t = triangle(positions, triangles, i);
            // Every triangle is tested against every collider with no box pruning at this level,
            // so pairs come out ascending by triangle and then by collider.
            for (int c = 0; c < collider_count; ++c) {
                if (meets(t, c)) found[b].push_back({i, c});
            }
        }
    });
    std::vector<std::array<int, 2>> pairs;
    join_blocks(found, static_cast<int>(found.size()), pairs);
    return pairs;
}

}  // namespace Vornu::surface
