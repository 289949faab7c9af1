#pragma once
// Bounding-volume hierarchy over triangles: median split along the longest centroid extent
// (by selection, not sorting), leaves of at most 4 triangles, nearest-first search that
// prunes every box farther than the best distance found so far.
#include <limits>
#include <vector>

#include "core/triangle.h"
#include "core/types.h"

namespace Vornu {

struct BVHNode {
    Vector3 box_min = Vector3::Constant(std::numeric_limits<double>::max());
    Vector3 box_max = Vector3::Constant(std::numeric_limits<double>::lowest());
    int left = -1;
    int right = -1;
    int first = -1;
    int count = 1;
};

class TriangleBVH {
public:
    void build(const std::vector<Vector3>& vertices, const std::vector<Triangle>& triangles);
    // Position in this hierarchy's own triangle list of the nearest triangle, or -1. With a
    // bound, only triangles at a squared distance below it count: the answer is the same
    // triangle whenever the nearest lies within it, and -1 otherwise, and the search prunes
    // every box beyond it from the start.
    int closest_triangle(const Vector3& point, const std::vector<Vector3>& vertices,
                         double bound2 = std::numeric_limits<double>::max()) const;

    const std::vector<Triangle>& get_triangles() const { return triangles; }

private:
    std::vector<BVHNode> nodes;
    std::vector<Triangle> triangles;
    int root = -1;
};

// Closest point of the triangle (a, b, c) to p, found by testing p against the triangle's
// vertex, edge and face regions in turn.
Vector3 closest_point_on_triangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

}  // namespace Vornu
