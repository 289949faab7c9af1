#pragma once
// The candidate pairs of a step or a Newton iteration: every vertex-triangle and edge-edge
// pair of the cloth surfaces, and every pair against a collider's primitives, whose boxes,
// swept over the motion from start to end positions, come within reach of each other.
// With start = end it is the proximity search of one configuration.
//
// Pass the line search's whole segment (the iterate and iterate + Newton direction) and
// reach = d^: every energy evaluation along the segment then finds its active pairs in the
// list, and the step bound (core/surface_contacts/step_bound.h) reads the same list.
//
// Broad phase: uniform grids (core/surface_contacts/box_grid.h) over the cloth triangles'
// and edges' swept boxes; a vertex's box, grown by reach, is queried against the triangles,
// an edge's against the edges (only partners of higher index), and the colliders' primitives
// against the cloth's grids or a grid of their own (mesh triangles and edges, after leaving
// out everything beyond the cloth's box). Primitives that share a vertex are never paired.
// The queries run in parallel in fixed blocks, each query's partners in ascending order, and
// the blocks are joined in order: the list is the same on any number of threads.
//
// Order of the list: cloth vertex-triangle pairs (by vertex, then triangle), cloth
// edge-edge pairs (by first edge, then second), then each collider's pairs in collider order.
#include <vector>

#include "core/surface_contacts/box_grid.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/contact_pair.h"
#include "core/surface_contacts/surface_mesh.h"

namespace Vornu::surface {

class ContactSearch {
public:
    // start and end: the cloth's positions (mesh.vertex_count points) and the colliders'
    // points (colliders.point_count()) at the two ends of the motion. Replaces out's content.
    void find(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, const PointArrays& start,
              const PointArrays& end, double reach, std::vector<ContactPair>& out);

private:
    void sweep_cloth(const SurfaceMesh& mesh, const PointArrays& start, const PointArrays& end);
    void self_pairs(const SurfaceMesh& mesh, double reach, std::vector<ContactPair>& out);
    void plane_pairs(const ColliderSurfaces& colliders, int c, const PointArrays& start, const PointArrays& end,
                     double reach, std::vector<ContactPair>& out);
    void round_pairs(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, int c, const PointArrays& start,
                     const PointArrays& end, double reach, std::vector<ContactPair>& out);
    void mesh_pairs(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, int c, const PointArrays& start,
                    const PointArrays& end, double reach, std::vector<ContactPair>& out);
    // Runs query(index, pairs) for every index of [0, count) in blocks and appends the
    // blocks' pairs to out in order.
    template <class Query>
    void gather(int count, std::vector<ContactPair>& out, Query&& query);

    std::vector<Box> vertex_boxes;
    std::vector<Box> edge_boxes;
    std::vector<Box> triangle_boxes;
    Box cloth_box{};
    BoxGrid triangle_grid;
    BoxGrid edge_grid;
    std::vector<Box> collider_boxes;
    std::vector<int> collider_ids;
    BoxGrid collider_grid;
    // Per block: its pairs, and the partners of its query being collected.
    std::vector<std::vector<ContactPair>> block_pairs;
    std::vector<std::vector<int>> block_partners;
};

}  // namespace Vornu::surface
