/*
 * Finds the contact pairs for one step, given the cloth and collider positions at its start and
 * end and a reach. find first sweeps the cloth, recording swept boxes and, per primitive, a
 * centre, a direction and a drift. It then builds cloth self pairs from a cached candidate list,
 * and finally pairs the cloth with each collider by shape. The collider passes query the cloth
 * grids that the self pass built or kept, so that order is required. Candidates are rebuilt by a
 * grid walk only when some vertex's swept box leaves the grown box it had at the last walk.
 * Parallel passes collect into per-block buffers joined in block order, and every pair is kept
 * only if gap_lower_bound says it can come within reach.
 */
#include "core/surface_contacts/contact_search.h"

#include <algorithm>
#include <cmath>

#include "core/surface_contacts/ordered_parallel.h"
#include "core/surface_contacts/primitive_distance.h"
#include "core/surface_contacts/step_bound.h"
#include "core/vornu_assert.h"

namespace Vornu::surface {

namespace {

// The box spanned by a point's start and end positions, which covers the straight path between
// them.
Box swept(const PointArrays& start, const PointArrays& end, int ref) { return Box::of(start.at(ref), end.at(ref)); }

ContactPair point_triangle(int p, int t0, int t1, int t2, int collider, double radius) {
    ContactPair pair;
    pair.points = {p, t0, t1, t2};
    pair.kind = PairKind::PointTriangle;
    pair.collider = collider;
    pair.radius = radius;
    return pair;
}

ContactPair edge_edge(int a0, int a1, int b0, int b1, double rest2_a, double rest2_b, int collider, double radius) {
    ContactPair pair;
    pair.points = {a0, a1, b0, b1};
    pair.kind = PairKind::EdgeEdge;
    pair.collider = collider;
    pair.radius = radius;
    // The threshold comes from both edges' rest squared lengths, so it stays fixed while the edges
    // deform.
    pair.mollifier_threshold = mollifier_threshold(rest2_a, rest2_b);
    return pair;
}

// Keeps a pair whose boxes came within reach when its primitives can come within reach too:
// their gap at the start, less the most the motion can close it, is below the reach.
void keep_if_near(const ContactPair& pair, const PointArrays& start, const PointArrays& end, double reach,
                  std::vector<ContactPair>& pairs) {
    if (gap_lower_bound(pair, start, end) < reach) pairs.push_back(pair);
}

}  // namespace

template <class Visit>
void ContactSearch::visit_cloth(const BoxGrid& grid, const std::vector<Box>& now, const Box& query, Visit&& visit) const {
    // The grids were built at the last walk, and the cloth has since moved by centre - kept_centre
    // in common. The query is shifted back into the grid's frame, and each hit is confirmed
    // against the current box in now.
    const Vector3 shift = centre - kept_centre;
    grid.visit_overlapping({query.lo - shift, query.hi - shift}, [&](int id) {
        if (now[id].overlaps(query)) visit(id);
    });
}

template <class Query>
void ContactSearch::gather(int count, std::vector<ContactPair>& out, Query&& query) {
    // Each block appends to its own pair buffer and scratch partner list, so no two threads share
    // a vector. end_blocks then appends the buffers in block order, so the output order does not
    // depend on thread scheduling.
    const int blocks = block_count(count);
    begin_blocks(blocks);
    if (block_partners.size() < static_cast<std::size_t>(blocks)) block_partners.resize(blocks);
    for_each_block(count, [&](int b, int begin, int end) {
        for (int i = begin; i < end; ++i) query(i, block_pairs[b], block_partners[b]);
    });
    end_blocks(blocks, out);
}

void ContactSearch::find(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, const PointArrays& start,
                         const PointArrays& end, double reach, std::vector<ContactPair>& out) {
    VORNU_ASSERT(reach >= 0.0 && std::isfinite(reach), "a contact search needs a finite reach >= 0");
    // out is cleared once here, and every pass after it appends.
    out.clear();
    // sweep_cloth must run first, because every later pass reads its boxes, drifts, centre and
    // cloth_box. self_pairs must run before the collider passes, because round_pairs and
    // mesh_pairs query edge_grid and triangle_grid, and only keep_candidates builds those.
    sweep_cloth(mesh, start, end);
    self_pairs(mesh, start, end, reach, out);
    for (int c = 0; c < static_cast<int>(colliders.colliders().size()); ++c) {
        switch (colliders.colliders()[c].shape) {
            case ColliderShape::Plane:
                plane_pairs(colliders, c, start, end, reach, out);
                break;
            case ColliderShape::Sphere:
            case ColliderShape::Capsule:
                round_pairs(mesh, colliders, c, start, end, reach, out);
                break;
            case ColliderShape::Mesh:
                mesh_pairs(mesh, colliders, c, start, end, reach, out);
                break;
        }
    }
}

void ContactSearch::sweep_cloth(const SurfaceMesh& mesh, const PointArrays& start, const PointArrays& end) {
    const int nv = mesh.vertex_count;
    const int ne = mesh.edge_count();
    const int nt = mesh.triangle_count();
    vertex_boxes.resize(static_cast<std::size_t>(nv));
    edge_boxes.resize(static_cast<std::size_t>(ne));
    triangle_boxes.resize(static_cast<std::size_t>(nt));
    drift.resize(static_cast<std::size_t>(nv));
    edges.resize(static_cast<std::size_t>(ne));
    triangles.resize(static_cast<std::size_t>(nt));
    // The common motion (the displacements' mean) and the middle of the motion, summed in a
    // fixed order.
    Vector3 moved = Vector3::Zero();
    Vector3 middle = Vector3::Zero();
    for (int v = 0; v < nv; ++v) {
        moved += end.at(v) - start.at(v);
        middle += 0.5 * (start.at(v) + end.at(v));
    }
    // An empty cloth leaves both at zero instead of dividing by zero. Example: a sheet falling
    // rigidly by (0, 0, -0.1) has common = (0, 0, -0.1) and every drift 0, so the separating-axis
    // tests lose nothing to the fall.
    const Vector3 common = nv > 0 ? Vector3(moved / nv) : Vector3::Zero();
    centre = nv > 0 ? Vector3(middle / nv) : Vector3::Zero();
    // One parallel region for the three loops: each is short, and waking the team once per
    // loop would cost more than the loops.
#pragma omp parallel if (nv >= kMinParallelItems)
    {
#pragma omp for schedule(static)
        for (int v = 0; v < nv; ++v) {
            vertex_boxes[v] = swept(start, end, v);
            // drift is the length of the displacement left after the common motion is removed.
            drift[v] = (end.at(v) - start.at(v) - common).norm();
        }
#pragma omp for schedule(static)
        // Each omp for ends with an implicit barrier, so vertex_boxes and drift are complete
        // before the edge and triangle loops read them.
        for (int e = 0; e < ne; ++e) {
            const int a = mesh.edges[2 * e], b = mesh.edges[2 * e + 1];
            edge_boxes[e] = vertex_boxes[a].merged(vertex_boxes[b]);
            const Vector3 xa = start.at(a), xb = start.at(b);
            // direction is the full edge vector, not a unit one; edges_apart relies on its length
            // for the edge's extent. The record's drift is the larger of its two ends' drifts.
            edges[e] = {0.5 * (xa + xb), xb - xa, std::max(drift[a], drift[b])};
        }
#pragma omp for schedule(static)
        for (int t = 0; t < nt; ++t) {
            const int* v = &mesh.triangles[3 * t];
            triangle_boxes[t] = vertex_boxes[v[0]].merged(vertex_boxes[v[1]]).merged(vertex_boxes[v[2]]);
            const Vector3 x0 = start.at(v[0]), x1 = start.at(v[1]), x2 = start.at(v[2]);
            const Vector3 normal = (x1 - x0).cross(x2 - x0);
            const double length = normal.norm();
            // A degenerate triangle gets a zero normal instead of a division by zero.
            triangles[t] = {(x0 + x1 + x2) / 3.0, length > 0.0 ? Vector3(normal / length) : Vector3::Zero(),
                            std::max({drift[v[0]], drift[v[1]], drift[v[2]]})};
        }
    }
    // An empty cloth yields a zero box at the origin. Otherwise cloth_box is the union of all
    // vertex sweeps, which mesh_pairs uses to skip far collider primitives.
    cloth_box = vertex_boxes.empty() ? Box{Vector3::Zero(), Vector3::Zero()} : vertex_boxes[0];
    for (const Box& b : vertex_boxes) cloth_box = cloth_box.merged(b);
}

// Separating axes, cheap enough to try on every pair of boxes before its distance: the axis
// from one primitive's centre to the other's, which parts primitives side by side in a sheet,
// and the normal of the triangle or of both edges, which parts the layers of a pile. On an
// axis where the primitives' extents are disjoint by g, their distance at the start is at
// least g, and the motion closes it by at most the two drifts (each point's displacement less
// the common motion). Compared squared, without a root.
bool ContactSearch::vertex_triangle_apart(const SurfaceMesh& mesh, const PointArrays& start, int v, int t,
                                          double reach) const {
    const Vector3 p = start.at(v);
    // Along u, the triangle's nearest extent from p is nearest / |u|. The axis parts them by at
    // least k when nearest > 0 and nearest^2 >= k^2 |u|^2, a form that needs no root.
    const Vector3 u = triangles[t].centre - p;
    const int* tv = &mesh.triangles[3 * t];
    const double nearest = std::min({(start.at(tv[0]) - p).dot(u), (start.at(tv[1]) - p).dot(u), (start.at(tv[2]) - p).dot(u)});
    const double k = reach + drift[v] + triangles[t].drift;
    if (nearest > 0.0 && nearest * nearest >= k * k * u.squaredNorm()) return true;
    const Vector3& n = triangles[t].direction;  // the unit normal
    const double height = (p - start.at(tv[0])).dot(n);
    // Example: height 0.05 with k = 0.01 + 0.02 + 0.01 = 0.04 gives 0.0025 >= 0.0016, so the
    // vertex lies farther above or below the triangle's plane than the motion can close.
    if (height * height >= k * k) return true;
    // In the triangle's plane: the point beyond one of its edges (each edge's perpendicular).
    for (int i = 0; i < 3; ++i) {
        const Vector3 x0 = start.at(tv[i]);
        // q = n x edge lies in the plane, perpendicular to the edge, and has the edge's length
        // because n is a unit vector. The sign of inside says which side holds the third corner,
        // so gap is positive only when p is on the other side, and gap / |q| is p's distance
        // beyond the edge.
        const Vector3 q = n.cross(start.at(tv[(i + 1) % 3]) - x0);
        const double inside = (start.at(tv[(i + 2) % 3]) - x0).dot(q);
        const double gap = inside > 0.0 ? -(p - x0).dot(q) : (p - x0).dot(q);
        if (gap > 0.0 && gap * gap >= k * k * q.squaredNorm()) return true;
    }
    return false;
}

bool ContactSearch::edges_apart(int i, int j, double reach) const {
    const Vector3 u = edges[j].centre - edges[i].centre;
    const double length2 = u.squaredNorm();
    // Dividing gap by |u| gives the separation along the centre axis: the centre distance less
    // each edge's half-extent 0.5 |e . u| / |u|, where e is the full edge vector.
    const double gap = length2 - 0.5 * (std::fabs(edges[i].direction.dot(u)) + std::fabs(edges[j].direction.dot(u)));
    const double k = reach + edges[i].drift + edges[j].drift;
    if (gap > 0.0 && gap * gap >= k * k * length2) return true;
    // The distance between the edges' lines (none for parallel edges).
    const Vector3& a = edges[i].direction;
    const Vector3& b = edges[j].direction;
    const Vector3 n = a.cross(b);
    // |u . n| / |n| is the distance between the two lines; for parallel edges n is zero and this
    // test is skipped.
    const double across = u.dot(n);
    if (n.squaredNorm() > 0.0 && across * across >= k * k * n.squaredNorm()) return true;
    // The perpendiculars: of either edge within the plane of both directions, and of the
    // first towards the second's centre (which parts parallel edges side by side).
    for (const Vector3& q : {Vector3(a.cross(n)), Vector3(b.cross(n)), Vector3(a.cross(u.cross(a)))}) {
        // For the two in-plane perpendiculars, one edge's extent is zero, because a . (a x n) = 0.
        // a x (u x a) is the part of u across a, scaled by |a|^2, and it still works when n is
        // zero. side / |q| is the separation along q.
        const double side = std::fabs(u.dot(q)) - 0.5 * (std::fabs(a.dot(q)) + std::fabs(b.dot(q)));
        if (side > 0.0 && side * side >= k * k * q.squaredNorm()) return true;
    }
    return false;
}

bool ContactSearch::kept_candidates_stand(const SurfaceMesh& mesh, double reach) {
    // The cache holds only for the same mesh object, with the same vertex, triangle and edge
    // counts, and a reach no larger than the one it was walked with. A NaN reach also discards it.
    if (kept_mesh != &mesh || kept_vertices != mesh.vertex_count || kept_triangles != mesh.triangles.size() ||
        kept_edges != mesh.edges.size() || !(reach <= kept_reach)) {
        return false;
    }
    // Every swept box, less the common motion since the walk, inside its grown box.
    const Vector3 shift = centre - kept_centre;
    const int blocks = block_count(mesh.vertex_count);
    // Blocks run in parallel and each writes only its own flag. A block stops at its first vertex
    // that lies outside, and any cleared flag forces a new walk. Only vertex boxes are checked:
    // edge and triangle boxes are merges of them, and their hold boxes were grown from those
    // merges by the same amount.
    block_flags.assign(static_cast<std::size_t>(blocks), 1);
    for_each_block(mesh.vertex_count, [&](int b, int begin, int end) {
        for (int v = begin; v < end; ++v) {
            const Box& now = vertex_boxes[v];
            const Box& hold = hold_vertices[v];
            if (!((now.lo - shift).array() >= hold.lo.array()).all() || !((now.hi - shift).array() <= hold.hi.array()).all()) {
                block_flags[b] = 0;
                return;
            }
        }
    });
    return std::all_of(block_flags.begin(), block_flags.end(), [](char f) { return f != 0; });
}

void ContactSearch::keep_candidates(const SurfaceMesh& mesh, double reach) {
    ++walk_count;
    const std::vector<int>& tri = mesh.triangles;
    const std::vector<int>& edge = mesh.edges;
    const int nv = mesh.vertex_count;
    // Boxes are grown by slack times reach, so that motion since the walk can stay inside them and
    // the candidates can be reused.
    const double grow = slack * reach;
    hold_vertices.resize(vertex_boxes.size());
    hold_edges.resize(edge_boxes.size());
    hold_triangles.resize(triangle_boxes.size());
    for (int v = 0; v < nv; ++v) hold_vertices[v] = vertex_boxes[v].inflated(grow);
    for (std::size_t e = 0; e < hold_edges.size(); ++e) hold_edges[e] = edge_boxes[e].inflated(grow);
    for (std::size_t t = 0; t < hold_triangles.size(); ++t) hold_triangles[t] = triangle_boxes[t].inflated(grow);

    // Each walk's pairs per block, then joined and sorted.
    auto collect = [&](int blocks, std::vector<Candidate>& kept, auto&& walk) {
        if (block_candidates.size() < static_cast<std::size_t>(blocks)) block_candidates.resize(blocks);
        for (int b = 0; b < blocks; ++b) block_candidates[b].clear();
        walk();
        kept.clear();
        for (int b = 0; b < blocks; ++b) kept.insert(kept.end(), block_candidates[b].begin(), block_candidates[b].end());
        // Sorting after the join makes the candidate order independent of how the walk was split
        // into blocks.
        std::sort(kept.begin(), kept.end());
    };
    // One frame is made from both the vertex and the triangle boxes, so the two grids that
    // visit_pairs_with walks together are built on the same frame.
    const BoxGrid::Frame pt = BoxGrid::frame_for({&hold_vertices, &hold_triangles}, reach);
    vertex_grid.build(hold_vertices, pt);
    triangle_grid.build(hold_triangles, pt);
    collect(vertex_grid.pair_blocks(), kept_point_triangle, [&] {
        vertex_grid.visit_pairs_with(triangle_grid, reach, [&](int block, int v, int t) {
            // A vertex is never paired with a triangle it is a corner of.
            if (tri[3 * t] != v && tri[3 * t + 1] != v && tri[3 * t + 2] != v) block_candidates[block].push_back({v, t, 0.0});
        });
    });
    edge_grid.build(hold_edges, BoxGrid::frame_for({&hold_edges}, reach));
    collect(edge_grid.pair_blocks(), kept_edge_edge, [&] {
        edge_grid.visit_pairs(reach, [&](int block, int i, int j) {
            // Each edge pair is stored with i < j, and pairs sharing a vertex are skipped, since
            // adjacent edges always touch.
            if (i > j) std::swap(i, j);
            const int a0 = edge[2 * i], a1 = edge[2 * i + 1], b0 = edge[2 * j], b1 = edge[2 * j + 1];
            if (a0 != b0 && a0 != b1 && a1 != b0 && a1 != b1) block_candidates[block].push_back({i, j, 0.0});
        });
    });
    // The limits are set before the kept_* fields are recorded; later steps compare against those
    // fields to decide whether this walk still stands.
    set_limits(mesh);
    kept_mesh = &mesh;
    kept_vertices = nv;
    kept_triangles = tri.size();
    kept_edges = edge.size();
    kept_reach = reach;
    kept_centre = centre;
}

void ContactSearch::set_limits(const SurfaceMesh& mesh) {
    // Rest positions hold only cloth points, and these pairs name nothing else, so the collider
    // pointer stays null.
    const PointArrays rest{mesh.rest_positions.data(), nullptr};
    const std::vector<int>& tri = mesh.triangles;
    const std::vector<int>& edge = mesh.edges;
    auto limit = [&](PairKind kind, const std::array<int, 4>& refs) {
        const std::array<Vector3, 4> x = {rest.at(refs[0]), rest.at(refs[1]), rest.at(refs[2]), rest.at(refs[3])};
        // The limit is rest_share times the primitives' distance at rest. Two layers 4 mm apart at
        // rest get rest_share x 4 mm, and a pair that touches at rest gets 0.
        return rest_share * std::sqrt(closest_features(kind, x).squared);
    };
    for_each_block(static_cast<int>(kept_point_triangle.size()), [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) {
            Candidate& c = kept_point_triangle[k];
            c.limit = limit(PairKind::PointTriangle, {c.a, tri[3 * c.b], tri[3 * c.b + 1], tri[3 * c.b + 2]});
        }
    });
    for_each_block(static_cast<int>(kept_edge_edge.size()), [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) {
            Candidate& c = kept_edge_edge[k];
            c.limit = limit(PairKind::EdgeEdge, {edge[2 * c.a], edge[2 * c.a + 1], edge[2 * c.b], edge[2 * c.b + 1]});
        }
    });
}

void ContactSearch::self_pairs(const SurfaceMesh& mesh, const PointArrays& start, const PointArrays& end,
                               double reach, std::vector<ContactPair>& out) {
    // The last walk's candidates are reused while they still stand; otherwise the grids are walked
    // again.
    if (!kept_candidates_stand(mesh, reach)) keep_candidates(mesh, reach);
    const std::vector<int>& tri = mesh.triangles;
    const std::vector<int>& edge = mesh.edges;

    gather(static_cast<int>(kept_point_triangle.size()), out, [&](int k, std::vector<ContactPair>& pairs, std::vector<int>&) {
        const int v = kept_point_triangle[k].a;
        const int t = kept_point_triangle[k].b;
        const double limit = kept_point_triangle[k].limit;
        // Every test below uses near = min(reach, limit). With a reach of 2 mm and a limit of 0.5
        // mm, each test uses 0.5 mm, so the pair enters only when it closes to within its share of
        // the rest distance.
        const double near = std::min(reach, limit);
        // The tests run cheapest first: box overlap, then the separating axes, then the gap bound
        // inside keep_if_near.
        if (!vertex_boxes[v].inflated(near).overlaps(triangle_boxes[t])) return;
        if (vertex_triangle_apart(mesh, start, v, t, near)) return;
        ContactPair pair = point_triangle(v, tri[3 * t], tri[3 * t + 1], tri[3 * t + 2], -1, 0.0);
        pair.activation_limit = limit;
        keep_if_near(pair, start, end, near, pairs);
    });
    gather(static_cast<int>(kept_edge_edge.size()), out, [&](int k, std::vector<ContactPair>& pairs, std::vector<int>&) {
        const int i = kept_edge_edge[k].a;
        const int j = kept_edge_edge[k].b;
        const double limit = kept_edge_edge[k].limit;
        const double near = std::min(reach, limit);
        if (!edge_boxes[i].inflated(near).overlaps(edge_boxes[j])) return;
        if (edges_apart(i, j, near)) return;
        ContactPair pair = edge_edge(edge[2 * i], edge[2 * i + 1], edge[2 * j], edge[2 * j + 1], mesh.edge_rest_length2[i],
                                     mesh.edge_rest_length2[j], -1, 0.0);
        pair.activation_limit = limit;
        keep_if_near(pair, start, end, near, pairs);
    });
}

void ContactSearch::begin_blocks(int blocks) {
    // Buffers are only grown, never shrunk, so their capacity is reused across gathers and across
    // steps.
    if (block_pairs.size() < static_cast<std::size_t>(blocks)) block_pairs.resize(blocks);
    for (int b = 0; b < blocks; ++b) block_pairs[b].clear();
}

void ContactSearch::end_blocks(int blocks, std::vector<ContactPair>& out) {
    // out is reserved once for the total, and the blocks are appended in index order after
    // whatever earlier passes left there.
    std::size_t total = out.size();
    for (int b = 0; b < blocks; ++b) total += block_pairs[b].size();
    out.reserve(total);
    for (int b = 0; b < blocks; ++b) out.insert(out.end(), block_pairs[b].begin(), block_pairs[b].end());
}

void ContactSearch::plane_pairs(const ColliderSurfaces& colliders, int c, const PointArrays& start,
                                const PointArrays& end, double reach, std::vector<ContactPair>& out) {
    const int first = colliders.colliders()[c].first_point;
    int refs[3];
    Vector3 move[3];
    for (int k = 0; k < 3; ++k) {
        refs[k] = collider_point_ref(first + k);
        // Each plane point's displacement over the step; the origin and the normal below are taken
        // at the start.
        move[k] = end.at(refs[k]) - start.at(refs[k]);
    }
    const Vector3 o = start.at(refs[0]);
    const Vector3 n = (start.at(refs[1]) - o).cross(start.at(refs[2]) - o).normalized();
    // A translating plane moves its signed distances by -shift t; a turning one could reach
    // any vertex, and every vertex is taken.
    const bool translating = move[0] == move[1] && move[0] == move[2];
    // shift is how far the plane moves along its normal over the step.
    const double shift = n.dot(move[0]);
    const int count = static_cast<int>(vertex_boxes.size());
    gather(count, out, [&](int v, std::vector<ContactPair>& pairs, std::vector<int>&) {
        const Box& b = vertex_boxes[v];
        const double centre = n.dot(0.5 * (b.lo + b.hi) - o);
        const double half = n.cwiseAbs().dot(0.5 * (b.hi - b.lo));
        // These bound the vertex's signed distance to the moving plane over the step: the box's
        // centre distance, plus or minus its extent along n, less a forward move for the lowest
        // and a backward move for the highest. Example: centre 0.1, half 0.01 and shift 0.05 give
        // lowest = 0.04, so with reach 0.02 the vertex is skipped.
        const double lowest = centre - half - std::max(0.0, shift);
        const double highest = centre + half - std::min(0.0, shift);
        // A vertex wholly more than reach behind the plane is skipped, just like one wholly more
        // than reach in front.
        if (translating && (lowest > reach || highest < -reach)) return;
        ContactPair pair;
        pair.points = {v, refs[0], refs[1], refs[2]};
        pair.kind = PairKind::PointPlane;
        pair.collider = c;
        keep_if_near(pair, start, end, reach, pairs);
    });
}

void ContactSearch::round_pairs(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, int c,
                                const PointArrays& start, const PointArrays& end, double reach,
                                std::vector<ContactPair>& out) {
    const ColliderSurfaces::Collider& col = colliders.colliders()[c];
    // Boxes are grown by the radius plus the reach, because the surface lies radius out from the
    // centre or the axis.
    const double grow = col.radius + reach;
    const std::vector<int>& tri = mesh.triangles;
    // This pass runs serially and appends straight to out; partners are sorted so the pair order
    // does not depend on the order in which the grid visits them.
    std::vector<int> partners;
    if (col.shape == ColliderShape::Capsule) {
        // The capsule's axis is its single edge, stored at first_edge by add_capsule.
        const int e = col.first_edge;
        const int r0 = collider_point_ref(colliders.edges()[2 * e]);
        const int r1 = collider_point_ref(colliders.edges()[2 * e + 1]);
        const Box axis = swept(start, end, r0).merged(swept(start, end, r1)).inflated(grow);
        visit_cloth(edge_grid, edge_boxes, axis, [&](int j) { partners.push_back(j); });
        std::sort(partners.begin(), partners.end());
        for (int j : partners) {
            keep_if_near(edge_edge(mesh.edges[2 * j], mesh.edges[2 * j + 1], r0, r1, mesh.edge_rest_length2[j],
                                   colliders.edge_rest_length2()[e], c, col.radius),
                         start, end, reach, out);
        }
    }
    // Each collider point, the sphere's centre or either capsule end, meets the cloth triangles
    // near its sweep.
    for (int k = 0; k < col.point_count; ++k) {
        const int ref = collider_point_ref(col.first_point + k);
        partners.clear();
        visit_cloth(triangle_grid, triangle_boxes, swept(start, end, ref).inflated(grow), [&](int t) { partners.push_back(t); });
        std::sort(partners.begin(), partners.end());
        for (int t : partners) {
            keep_if_near(point_triangle(ref, tri[3 * t], tri[3 * t + 1], tri[3 * t + 2], c, col.radius), start, end, reach,
                         out);
        }
    }
}

void ContactSearch::mesh_pairs(const SurfaceMesh& mesh, const ColliderSurfaces& colliders, int c,
                               const PointArrays& start, const PointArrays& end, double reach,
                               std::vector<ContactPair>& out) {
    const ColliderSurfaces::Collider& col = colliders.colliders()[c];
    // A collider primitive whose sweep misses the cloth's box grown by reach cannot come within
    // reach, so it is left out of the grid.
    const Box near_cloth = cloth_box.inflated(reach);
    const std::vector<int>& ctri = colliders.triangles();
    const std::vector<int>& cedge = colliders.edges();

    // The collider's primitives near the cloth, in a grid of their own.
    auto enter = [&](int first, int count, int per, const std::vector<int>& points) {
        collider_boxes.clear();
        collider_ids.clear();
        for (int i = first; i < first + count; ++i) {
            Box b = swept(start, end, collider_point_ref(points[per * i]));
            for (int k = 1; k < per; ++k) b = b.merged(swept(start, end, collider_point_ref(points[per * i + k])));
            if (!b.overlaps(near_cloth)) continue;
            collider_boxes.push_back(b);
            collider_ids.push_back(i);
        }
        collider_grid.build(collider_boxes, BoxGrid::frame_for({&collider_boxes}, reach));
    };

    enter(col.first_triangle, col.triangle_count, 3, ctri);
    // With no collider triangle near the cloth, the vertex pass is skipped.
    if (!collider_ids.empty()) {
        gather(static_cast<int>(vertex_boxes.size()), out, [&](int v, std::vector<ContactPair>& pairs, std::vector<int>& partners) {
            partners.clear();
            // Cloth vertices meet collider triangles with radius 0, since a mesh's surface is its
            // triangles.
            collider_grid.visit_overlapping(vertex_boxes[v].inflated(reach), [&](int k) { partners.push_back(collider_ids[k]); });
            std::sort(partners.begin(), partners.end());
            for (int t : partners) {
                keep_if_near(point_triangle(v, collider_point_ref(ctri[3 * t]), collider_point_ref(ctri[3 * t + 1]),
                                            collider_point_ref(ctri[3 * t + 2]), c, 0.0),
                             start, end, reach, pairs);
            }
        });
    }

    enter(col.first_edge, col.edge_count, 2, cedge);
    if (!collider_ids.empty()) {
        // Cloth edges meet the collider edges that lie near the cloth.
        gather(mesh.edge_count(), out, [&](int i, std::vector<ContactPair>& pairs, std::vector<int>& partners) {
            partners.clear();
            collider_grid.visit_overlapping(edge_boxes[i].inflated(reach), [&](int k) { partners.push_back(collider_ids[k]); });
            std::sort(partners.begin(), partners.end());
            for (int e : partners) {
                keep_if_near(edge_edge(mesh.edges[2 * i], mesh.edges[2 * i + 1], collider_point_ref(cedge[2 * e]),
                                       collider_point_ref(cedge[2 * e + 1]), mesh.edge_rest_length2[i],
                                       colliders.edge_rest_length2()[e], c, 0.0),
                             start, end, reach, pairs);
            }
        });
    }

    const std::vector<int>& tri = mesh.triangles;
    // Each collider vertex meets the cloth triangles through the kept triangle_grid, and vertices
    // whose grown sweep misses cloth_box are skipped.
    gather(col.point_count, out, [&](int k, std::vector<ContactPair>& pairs, std::vector<int>& partners) {
        const int ref = collider_point_ref(col.first_point + k);
        const Box b = swept(start, end, ref).inflated(reach);
        if (!b.overlaps(cloth_box)) return;
        partners.clear();
        visit_cloth(triangle_grid, triangle_boxes, b, [&](int t) { partners.push_back(t); });
        std::sort(partners.begin(), partners.end());
        for (int t : partners) {
            keep_if_near(point_triangle(ref, tri[3 * t], tri[3 * t + 1], tri[3 * t + 2], c, 0.0), start, end, reach, pairs);
        }
    });
}

}  // namespace Vornu::surface
