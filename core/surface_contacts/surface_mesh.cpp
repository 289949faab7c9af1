/*
 * Builds a surface mesh from a flat list of triangle indices. It rejects malformed input, then
 * gathers each triangle's three edges as (lower, higher) vertex pairs and sorts and deduplicates
 * them, so an edge shared by neighbouring triangles is kept once. Each kept edge is stored
 * flattened, with its squared length from the copied rest positions.
 */
#include "core/surface_contacts/surface_mesh.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vornu::surface {

SurfaceMesh SurfaceMesh::from_triangles(int vertex_count, const std::vector<int>& triangles,
                                        const double* rest_positions) {
    // A count that is not a multiple of three is rejected before any index is read.
    if (triangles.size() % 3 != 0) throw std::invalid_argument("triangle indices must come in threes");
    SurfaceMesh mesh;
    mesh.vertex_count = vertex_count;
    mesh.triangles = triangles;
    // Copies 3 * vertex_count doubles, so rest_positions must hold at least that many.
    mesh.rest_positions.assign(rest_positions, rest_positions + 3 * static_cast<std::size_t>(vertex_count));
    std::vector<std::pair<int, int>> edges;
    edges.reserve(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const int v = triangles[t + k];
            if (v < 0 || v >= vertex_count) {
                throw std::invalid_argument("triangle " + std::to_string(t / 3) + " names vertex " + std::to_string(v) +
                                            ", but there are " + std::to_string(vertex_count) + " vertices");
            }
        }
        const int a = triangles[t];
        const int b = triangles[t + 1];
        const int c = triangles[t + 2];
        if (a == b || b == c || c == a) {
            throw std::invalid_argument("triangle " + std::to_string(t / 3) + " names a vertex twice");
        }
        // Storing the lower index first makes shared edges equal: triangles (0, 1, 2) and (2, 1,
        // 3) both give (1, 2), which unique then keeps once.
        edges.emplace_back(std::min(a, b), std::max(a, b));
        edges.emplace_back(std::min(b, c), std::max(b, c));
        edges.emplace_back(std::min(c, a), std::max(c, a));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    mesh.edges.reserve(2 * edges.size());
    mesh.edge_rest_length2.reserve(edges.size());
    for (const auto& [a, b] : edges) {
        mesh.edges.push_back(a);
        mesh.edges.push_back(b);
        double length2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Safe to index: both vertices were range-checked in the first loop.
            const double d = rest_positions[3 * b + k] - rest_positions[3 * a + k];
            length2 += d * d;
        }
        mesh.edge_rest_length2.push_back(length2);
    }
    return mesh;
}

}  // namespace Vornu::surface
