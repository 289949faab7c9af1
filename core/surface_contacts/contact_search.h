#pragma once
// The candidate pairs of a step or a Newton iteration: every vertex-triangle and edge-edge
// pair of the cloth surfaces, and every pair against a collider's primitives, that can come
// within reach of each other while the positions move linearly from start to end. With
// start = end it is the proximity search of one configuration.
//
// Pass the line search's whole segment (the iterate and iterate + Newton direction) and
// reach = d^: every energy evaluation along the segment then finds its active pairs in the
// list, and the step bound (core/surface_contacts/step_bound.h) reads the same list.
//
// Broad phase: uniform grids (core/surface_contacts/box_grid.h) over the primitives' boxes,
// swept over the motion. Cloth vertices meet cloth triangles, and cloth edges each other,
// cell against neighbouring cell; the colliders' primitives are queried against the cloth's
// grids, or the cloth's vertices and edges against a grid of a mesh collider's primitives
// (after leaving out everything beyond the cloth's box). Primitives that share a vertex are
// never paired. Narrow phase: a pair whose boxes come within reach is kept only if no
// separating axis parts it by more than the reach plus what the motion can close, and if
// its gap at the start, less the most the motion can close it (the step bound's approach
// rate), is below the reach; on a level sheet this drops most of the box pairs, which would
// otherwise be measured again by every energy evaluation.
//
// Kept candidates. The cloth's own grids are walked with every vertex's box grown by a
// slack (a share of the reach), and the pairs found are kept. A later call, with the same
// mesh and no larger reach, reuses them while every vertex's swept box, less the cloth's
// common motion since then, stays inside its grown box: no pair can then have come within
// reach without being kept, and the narrow phase (with a test of the current boxes) picks
// the same pairs a fresh walk would. A falling sheet keeps its candidates; a cloth that
// deforms by more than the slack walks its grids again.
//
// Rest distances. A cloth pair's activation_limit is rest_share times its primitives'
// distance in the mesh's rest positions, taken once per walk for every kept candidate. The
// narrow phase reaches no further than that for the pair: a sheet at its rest shape keeps
// none of its own nearby primitives, while one folded onto itself finds them as they close
// in. Pairs against colliders reach the whole way.
//
// Order of the list: the cloth's vertex-triangle pairs by vertex, then triangle; its
// edge-edge pairs by lower edge, then higher; then each collider's pairs in collider order,
// each collider's by cloth primitive and partner index. The list depends on the positions
// and the reach only: the same on any number of threads, kept candidates or not.
#include <vector>

#include "core/surface_contacts/box_grid.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/contact_pair.h"
#include "core/surface_contacts/surface_mesh.h"

namespace Vornu::surface {

class ContactSearch {
public:
    // slack: how far each vertex may move (less the common motion), as a share of the reach,
    // before the cloth's candidates are walked again.
    // rest_share: a cloth pair's activation limit over its distance at rest (below 1, so
    // that the rest shape itself stays clear of every barrier).
    explicit ContactSearch(double slack = 0.5, double rest_share = 0.5) : slack(slack), rest_share(rest_share) {}

    // start and end: the cloth's positions (mesh.vertex_count points) and the colliders'
    // points (colliders.point_count()) at the two ends of the motion. Replaces out's content.
    void find(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, const PointArrays& start,
              const PointArrays& end, double reach, std::vector<ContactPair>& out);
    // Drops the kept candidates: call it when the mesh is changed in place or replaced.
    void forget() { kept_mesh = nullptr; }
    // How many times the cloth's grids were walked (a count for benchmarks and tests).
    long walks() const { return walk_count; }

private:
    void sweep_cloth(const SurfaceMesh& mesh, const PointArrays& start, const PointArrays& end);
    void self_pairs(const SurfaceMesh& mesh, const PointArrays& start, const PointArrays& end, double reach,
                    std::vector<ContactPair>& out);
    bool kept_candidates_stand(const SurfaceMesh& mesh, double reach);
    void keep_candidates(const SurfaceMesh& mesh, double reach);
    void plane_pairs(const ColliderSurfaces& colliders, int c, const PointArrays& start, const PointArrays& end,
                     double reach, std::vector<ContactPair>& out);
    void round_pairs(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, int c, const PointArrays& start,
                     const PointArrays& end, double reach, std::vector<ContactPair>& out);
    void mesh_pairs(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, int c, const PointArrays& start,
                    const PointArrays& end, double reach, std::vector<ContactPair>& out);
    bool vertex_triangle_apart(const SurfaceMesh& mesh, const PointArrays& start, int v, int t, double reach) const;
    bool edges_apart(int i, int j, double reach) const;
    // Calls visit(id) for every cloth primitive whose current box (in now) overlaps query,
    // through a grid of the kept candidates' grown boxes: the query moved by the common
    // motion since they were taken finds every such primitive, the current box decides.
    template <class Visit>
    void visit_cloth(const BoxGrid& grid, const std::vector<Box>& now, const Box& query, Visit&& visit) const;
    // Runs query(index, pairs, scratch) for every index of [0, count) in blocks and appends
    // the blocks' pairs to out in order.
    template <class Query>
    void gather(int count, std::vector<ContactPair>& out, Query&& query);
    void begin_blocks(int blocks);
    void end_blocks(int blocks, std::vector<ContactPair>& out);

    std::vector<Box> vertex_boxes;
    std::vector<Box> edge_boxes;
    std::vector<Box> triangle_boxes;
    Box cloth_box{};
    // For the separating-axis tests: each vertex's drift (its displacement less the common
    // motion, in length), and each edge's and triangle's centre at the start, its direction
    // (an edge's vector, a triangle's unit normal) and the largest drift of its vertices.
    struct Primitive {
        Vector3 centre;
        Vector3 direction;
        double drift;
    };
    std::vector<double> drift;
    std::vector<Primitive> edges;
    std::vector<Primitive> triangles;
    // The middle of the cloth's motion: the mean of every vertex's start and end.
    Vector3 centre = Vector3::Zero();

    // The kept candidates: (vertex, triangle) and (lower edge, higher edge) index pairs,
    // sorted, each with its activation limit, and what they were taken for.
    struct Candidate {
        int a;
        int b;
        double limit;
        bool operator<(const Candidate& o) const { return a != o.a ? a < o.a : b < o.b; }
    };
    void set_limits(const SurfaceMesh& mesh);
    double slack;
    double rest_share;
    std::vector<Candidate> kept_point_triangle;
    std::vector<Candidate> kept_edge_edge;
    const SurfaceMesh* kept_mesh = nullptr;
    int kept_vertices = 0;
    std::size_t kept_triangles = 0;
    std::size_t kept_edges = 0;
    double kept_reach = 0.0;
    Vector3 kept_centre = Vector3::Zero();
    std::vector<Box> hold_vertices;  // per vertex: its swept box then, grown by the slack
    std::vector<Box> hold_edges;
    std::vector<Box> hold_triangles;
    std::vector<std::vector<Candidate>> block_candidates;
    std::vector<char> block_flags;
    long walk_count = 0;
    BoxGrid vertex_grid;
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
