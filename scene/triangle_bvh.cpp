// Bounding-volume hierarchy over triangles for nearest-triangle queries.
//
// Build: a node over more than 4 triangles splits them at the median centroid along the
// axis of largest centroid extent (ties go to x, then the order y, z), found with a
// selection (nth_element) rather than a sort; the halves become its children and its box is
// their union. A node over at most 4 triangles is a leaf boxing their vertices. The node
// list is reserved for 2n nodes, which a tree of n triangles never exceeds.
//
// Query: depth-first, nearer child first; a box whose squared distance exceeds the best
// squared distance found so far is skipped. On equal distances the triangle met first wins.
// The closest point of a triangle uses its vertex, edge and face regions (Ericson,
// Real-Time Collision Detection, 5.1.5); each interpolation scales the edge vector by the
// numerator before dividing by the denominator, which fixes the rounding of the result.
#include "scene/triangle_bvh.h"

#include <algorithm>

namespace Vornu {

namespace {

constexpr int kLeafSize = 4;

double centroid_coordinate(const Triangle& t, const std::vector<Vector3>& vertices, int axis) {
    return (vertices[t.a][axis] + vertices[t.b][axis] + vertices[t.c][axis]) / 3.0;
}

// x unless y or z is strictly the largest extent.
int split_axis(const Vector3& extent) {
    if (extent.y() > extent.x() && extent.y() > extent.z()) return 1;
    if (extent.z() > extent.x() && extent.z() > extent.y()) return 2;
    return 0;
}

struct Builder {
    std::vector<BVHNode>& nodes;
    std::vector<Triangle>& triangles;
    const std::vector<Vector3>& vertices;

    int build_range(int s, int e) {
        const int i = static_cast<int>(nodes.size());
        nodes.emplace_back();
        if (e - s > kLeafSize) {
            split(i, s, e);
        } else {
            make_leaf(i, s, e);
        }
        return i;
    }

    void split(int i, int s, int e) {
        const int axis = split_axis(centroid_extent(s, e));
        const int mid = s + (e - s) / 2;
        std::nth_element(triangles.begin() + s, triangles.begin() + mid, triangles.begin() + e,
                         [this, axis](const Triangle& lhs, const Triangle& rhs) {
                             return centroid_coordinate(lhs, vertices, axis) <
                                    centroid_coordinate(rhs, vertices, axis);
                         });
        const int left = build_range(s, mid);
        const int right = build_range(mid, e);
        BVHNode& node = nodes[i];
        node.left = left;
        node.right = right;
        node.box_min = nodes[left].box_min.cwiseMin(nodes[right].box_min);
        node.box_max = nodes[left].box_max.cwiseMax(nodes[right].box_max);
    }

    Vector3 centroid_extent(int s, int e) const {
        Vector3 low = Vector3::Constant(std::numeric_limits<double>::max());
        Vector3 high = Vector3::Constant(std::numeric_limits<double>::lowest());
        for (int k = s; k < e; ++k) {
            const Triangle& t = triangles[k];
            const Vector3 centroid = (vertices[t.a] + vertices[t.b] + vertices[t.c]) / 3.0;
            low = low.cwiseMin(centroid);
            high = high.cwiseMax(centroid);
        }
        return high - low;
    }

    void make_leaf(int i, int s, int e) {
        BVHNode& node = nodes[i];
        node.first = s;
        node.count = e - s;
        for (int k = s; k < e; ++k) {
            for (int corner : {triangles[k].a, triangles[k].b, triangles[k].c}) {
                node.box_min = node.box_min.cwiseMin(vertices[corner]);
                node.box_max = node.box_max.cwiseMax(vertices[corner]);
            }
        }
    }
};

// Squared distance from p to the box; 0 inside.
double box_distance_squared(const BVHNode& node, const Vector3& p) {
    double d = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (p[k] < node.box_min[k]) {
            const double excess = node.box_min[k] - p[k];
            d += excess * excess;
        } else if (p[k] > node.box_max[k]) {
            const double excess = p[k] - node.box_max[k];
            d += excess * excess;
        }
    }
    return d;
}

struct NearestSearch {
    const std::vector<BVHNode>& nodes;
    const std::vector<Triangle>& triangles;
    const std::vector<Vector3>& vertices;
    const Vector3& point;
    double best;

    int visit(int i, double box_distance) {
        if (box_distance > best) return -1;
        const BVHNode& node = nodes[i];
        if (node.left == -1 && node.right == -1) return scan_leaf(node);

        const double dl = box_distance_squared(nodes[node.left], point);
        const double dr = box_distance_squared(nodes[node.right], point);
        const bool left_first = dl <= dr;
        const int near = left_first ? node.left : node.right;
        const int far = left_first ? node.right : node.left;
        const double far_distance = left_first ? dr : dl;

        const int near_result = visit(near, left_first ? dl : dr);
        if (far_distance > best) return near_result;
        const int far_result = visit(far, far_distance);
        return far_result != -1 ? far_result : near_result;
    }

    int scan_leaf(const BVHNode& node) {
        int result = -1;
        for (int k = node.first; k < node.first + node.count; ++k) {
            const Triangle& t = triangles[k];
            const Vector3 q = closest_point_on_triangle(point, vertices[t.a], vertices[t.b], vertices[t.c]);
            const double d = (point - q).squaredNorm();
            if (d < best) {
                best = d;
                result = k;
            }
        }
        return result;
    }
};

}  // namespace

void TriangleBVH::build(const std::vector<Vector3>& vertices, const std::vector<Triangle>& input) {
    if (input.empty()) return;
    triangles = input;
    nodes.clear();
    nodes.reserve(2 * triangles.size());
    Builder builder{nodes, triangles, vertices};
    root = builder.build_range(0, static_cast<int>(triangles.size()));
}

// Starting from the bound prunes exactly what the unbounded search would skip or find too
// far: every best distance it holds is the unbounded search's, capped at the bound, and the
// visit order does not depend on it.
int TriangleBVH::closest_triangle(const Vector3& point, const std::vector<Vector3>& vertices, double bound2) const {
    if (root == -1 || nodes.empty()) return -1;
    NearestSearch search{nodes, triangles, vertices, point, bound2};
    return search.visit(root, box_distance_squared(nodes[root], point));
}

Vector3 closest_point_on_triangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;

    const Vector3 ap = p - a;
    const double d1 = ab.dot(ap);
    const double d2 = ac.dot(ap);
    if (d1 <= 0.0 && d2 <= 0.0) return a;

    const Vector3 bp = p - b;
    const double d3 = ab.dot(bp);
    const double d4 = ac.dot(bp);
    if (d3 >= 0.0 && d4 <= d3) return b;

    const Vector3 cp = p - c;
    const double d5 = ab.dot(cp);
    const double d6 = ac.dot(cp);
    if (d6 >= 0.0 && d5 <= d6) return c;

    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + ab * d1 / (d1 - d3);

    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + ac * d2 / (d2 - d6);

    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        return b + (c - b) * (d4 - d3) / ((d4 - d3) + (d5 - d6));
    }

    const double denominator = va + vb + vc;
    return a + ab * vb / denominator + ac * vc / denominator;
}

}  // namespace Vornu
