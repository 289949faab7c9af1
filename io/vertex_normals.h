#pragma once
// Unit normals at the vertices of a triangle mesh, for the writers that store a shape's
// shading with it: each vertex takes the sum of (b - a) x (c - a) over the triangles (a, b, c)
// it is a corner of, so larger triangles weigh more, normalised. A vertex of no triangle, or
// whose triangles cancel, gets the zero vector; a triangle naming a vertex the mesh does not
// have is left out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace Vornu {

// `faces` holds local vertex numbers, three per triangle (a trailing partial triangle is left
// out); `position_of(j)` gives vertex j's position.
template <typename Index, typename PositionOf>
std::vector<Vector3> vertex_normals(std::size_t vertex_count, const std::vector<Index>& faces,
                                    PositionOf&& position_of) {
    std::vector<Vector3> normals(vertex_count, Vector3::Zero());
    const auto is_vertex = [vertex_count](Index j) { return j >= 0 && static_cast<std::size_t>(j) < vertex_count; };
    for (std::size_t n = 0; n + 2 < faces.size(); n += 3) {
        if (!is_vertex(faces[n]) || !is_vertex(faces[n + 1]) || !is_vertex(faces[n + 2])) continue;
        const Vector3 a = position_of(faces[n]);
        const Vector3 area = (position_of(faces[n + 1]) - a).cross(position_of(faces[n + 2]) - a);
        for (std::size_t k = 0; k < 3; ++k) normals[faces[n + k]] += area;
    }
    for (Vector3& normal : normals) {
        const double length = normal.norm();
        if (length > 0.0) normal /= length;
    }
    return normals;
}

}  // namespace Vornu
