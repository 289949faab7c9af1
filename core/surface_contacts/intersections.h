#pragma once
// Which triangles pass through each other, or through a collider: the check that a contact
// model must keep at zero, for tests and for users inspecting a result.
//
// Two closed triangles meet exactly when an edge of one meets the other: where they are
// not coplanar, their common points form a segment on the line where their planes meet,
// and an end of it lies on an edge of one triangle; where they are coplanar, either their
// boundaries cross or one holds the other's edges. An edge meets a triangle when its ends
// are not strictly on one side of the triangle's plane and, for an edge that crosses the
// plane, the line through it passes the triangle's three edges on one side (or touches
// one); a coplanar edge is tested in a projection that keeps the triangle's area. Triangles
// without area are the union of their edges; segments meet in 3D when coplanar and met in
// all three axis projections. Every decision is an orientation sign (core/surface_contacts/
// exact_predicates.h), so the answer is exact for the given doubles: touching counts.
//
// Against colliders: a plane's closed half-space behind it (exact, against the plane
// through its three points), a sphere's or capsule's closed solid (distances in floating
// point; a capsule's axis crossing the triangle is found exactly), a mesh's triangles as
// surfaces (exact).
#include <array>
#include <vector>

#include "core/surface_contacts/collider_surfaces.h"
#include "core/types.h"

namespace Vornu::surface {

using TrianglePoints = std::array<Vector3, 3>;

bool triangles_intersect(const TrianglePoints& p, const TrianglePoints& q);
bool segment_meets_triangle(const Vector3& s0, const Vector3& s1, const TrianglePoints& t);

// Triangle pairs (i < j) that share no vertex and intersect, in ascending order. positions:
// 3 per vertex; triangles: 3 vertex indices each. std::invalid_argument names a triangle
// that names a missing vertex, or a position that is not finite.
std::vector<std::array<int, 2>> find_self_intersections(const std::vector<double>& positions,
                                                        const std::vector<int>& triangles);
// (triangle, collider) pairs where a cloth triangle meets a collider, in ascending order.
std::vector<std::array<int, 2>> find_collider_intersections(const std::vector<double>& positions,
                                                            const std::vector<int>& triangles,
                                                            const ColliderSurfaces& colliders,
                                                            const std::vector<double>& collider_points);

}  // namespace Vornu::surface
