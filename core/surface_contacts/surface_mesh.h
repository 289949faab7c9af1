#pragma once
// The cloth surfaces that must not pass through each other or through a collider: every
// cloth's triangles in one vertex numbering (the Newton solver's), and the edges they imply,
// each once. Built once from the triangles and the rest positions, which it keeps: how close
// two primitives lie at rest bounds how close they may come before they push each other
// apart. The current positions are given afresh to every kernel.
#include <vector>

namespace Vornu::surface {

struct SurfaceMesh {
    int vertex_count = 0;
    std::vector<int> triangles;          // 3 vertex indices per triangle
    std::vector<int> edges;              // 2 per edge, the lower index first, edges in ascending order
    std::vector<double> edge_rest_length2;  // squared length at rest, per edge: the edge-edge mollifier's scale
    std::vector<double> rest_positions;     // 3 per vertex

    int triangle_count() const { return static_cast<int>(triangles.size() / 3); }
    int edge_count() const { return static_cast<int>(edges.size() / 2); }

    // std::invalid_argument when a triangle names a vertex outside [0, vertex_count) or the
    // same vertex twice. rest_positions holds 3 doubles per vertex.
    static SurfaceMesh from_triangles(int vertex_count, const std::vector<int>& triangles,
                                      const double* rest_positions);
};

}  // namespace Vornu::surface
