// Mesh contact: for a particle at x, the hierarchy gives the nearest triangle and q its
// closest point; with d = x - q and L = |d|, a particle with L <= thickness goes to
// x_c = q + thickness n, n = d / L (the face normal (b - a) x (c - a), normalised, when
// L <= 1e-6). The distance is unsigned, so a particle is held at thickness on whichever
// side of the surface it is. Every triangle index is checked against the vertex list when
// the collider is made, since the hierarchy and the contact read vertices unchecked.
#include "scene/mesh_collider.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/parallel.h"
#include "core/particle_state.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "io/obj_loader.h"
#include "scene/message_text.h"
#include "scene/value_ranges.h"

namespace Vornu {

namespace {

// Whole triples of the flat index list; a remainder of one or two indices is dropped.
std::vector<Triangle> triangles_from_indices(const std::vector<int>& indices) {
    std::vector<Triangle> result;
    result.reserve(indices.size() / 3);
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        result.push_back({indices[k], indices[k + 1], indices[k + 2]});
    }
    return result;
}

void check_indices(const std::vector<Triangle>& triangles, std::size_t vertex_count, const std::string& source) {
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        for (int corner : {triangles[k].a, triangles[k].b, triangles[k].c}) {
            if (corner >= 0 && static_cast<std::size_t>(corner) < vertex_count) continue;
            throw std::invalid_argument(source + "triangle " + std::to_string(k) + " names vertex " +
                                        std::to_string(corner) + ", but the mesh has " +
                                        std::to_string(vertex_count) + (vertex_count == 1 ? " vertex" : " vertices"));
        }
    }
}

// Every vertex within the coordinate range: a vertex far out or not finite would take its
// triangles' contacts, and the particles they push, along.
void check_vertices(const std::vector<Vector3>& vertices, const std::string& source) {
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        check_point(source + "vertices[" + std::to_string(k) + "]", vertices[k], value_ranges::kCoordinate);
    }
}

// Away from the surface point; a particle on the surface leaves along the face normal
// (left unnormalised, possibly zero, for a degenerate triangle).
Vector3 contact_normal(const Vector3& offset, double distance, const Vector3& a, const Vector3& b,
                       const Vector3& c) {
    if (distance > 1e-6) return offset / distance;
    const Vector3 face = (b - a).cross(c - a);
    const double length = face.norm();
    return length > 0.0 ? Vector3(face / length) : face;
}

}  // namespace

// The vertices are checked once scaled, where the collider holds them.
MeshCollider::MeshCollider(const std::string& path, double friction, const Vector3& factors)
    : Collider(friction, Vector3::Zero()), mesh_path(path), scale(factors) {
    check_point("scale", scale, value_ranges::kScale);
    std::vector<int> indices;
    if (!OBJLoader::load(mesh_path, local_vertices, indices)) {
        throw std::runtime_error("Could not load mesh: " + elide_middle(mesh_path));
    }
    triangles = triangles_from_indices(indices);
    const std::string source = "Mesh " + elide_middle(mesh_path) + ": ";
    check_indices(triangles, local_vertices.size(), source);
    for (Vector3& vertex : local_vertices) vertex = vertex.cwiseProduct(scale);
    check_vertices(local_vertices, source);
    world_vertices = local_vertices;
    bvh.build(world_vertices, triangles);
}

MeshCollider::MeshCollider(const std::vector<Vector3>& vertices, const std::vector<Triangle>& triangle_list,
                           double friction)
    : Collider(friction, Vector3::Zero()), local_vertices(vertices), world_vertices(vertices),
      triangles(triangle_list) {
    check_indices(triangles, local_vertices.size(), "Mesh collider: ");
    check_vertices(local_vertices, "");
    bvh.build(world_vertices, triangles);
}

namespace {

// The squared distance below which the nearest-triangle search need look: a little beyond
// the thickness, so that a triangle it leaves out is surely farther than the thickness
// however the distance rounds. A thickness for which no such bound exists (not finite, or
// so small its square vanishes) searches without one.
double search_bound(double thickness) {
    const double reach = thickness * 1.000001;
    const double bound2 = reach * reach;
    return std::isfinite(bound2) && std::sqrt(bound2) > thickness ? bound2 : std::numeric_limits<double>::max();
}

}  // namespace

// Each particle takes the nearest triangle and, within the thickness, the collider's push; it
// reads only the collider and writes only itself, so the particles share out over the team.
void MeshCollider::collide(ParticleState& state, double dt, double thickness) {
    const SurfaceMotion motion = surface_motion();
    const std::vector<Triangle>& ordered = bvh.get_triangles();
    std::vector<Particle>& particles = state.particles();
    const int n = static_cast<int>(particles.size());
    const double bound2 = search_bound(thickness);
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
    for (int i = 0; i < n; ++i) {
        Particle& particle = particles[i];
        const Vector3& x = particle.get_position();
        const int k = bvh.closest_triangle(x, world_vertices, bound2);
        if (k == -1) continue;
        const Vector3& a = world_vertices[ordered[k].a];
        const Vector3& b = world_vertices[ordered[k].b];
        const Vector3& c = world_vertices[ordered[k].c];
        const Vector3 q = closest_point_on_triangle(x, a, b, c);
        const Vector3 offset = x - q;
        const double distance = offset.norm();
        if (distance > thickness) continue;
        const Vector3 normal = contact_normal(offset, distance, a, b, c);
        respond(particle, q + normal * thickness, normal, motion, dt);
    }
}

std::optional<Vector3> MeshCollider::world_vertex(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= world_vertices.size()) return std::nullopt;
    return world_vertices[index];
}

// Places the unchanged local vertices at the new absolute pose and rebuilds the hierarchy.
void MeshCollider::move(const Vector3& new_position, const Quaternion& new_rotation) {
    Collider::move(new_position, new_rotation);
    for (std::size_t i = 0; i < local_vertices.size(); ++i) {
        world_vertices[i] = rotate(new_rotation, local_vertices[i]) + new_position;
    }
    bvh.build(world_vertices, triangles);
}

void MeshCollider::add_surface(surface::ColliderSurfaces& surfaces, std::vector<double>& points) const {
    std::vector<double> vertices;
    vertices.reserve(3 * world_vertices.size());
    for (const Vector3& v : world_vertices) vertices.insert(vertices.end(), {v.x(), v.y(), v.z()});
    std::vector<int> corners;
    corners.reserve(3 * triangles.size());
    for (const Triangle& t : triangles) corners.insert(corners.end(), {t.a, t.b, t.c});
    surfaces.add_mesh(vertices, corners, points);
}

}  // namespace Vornu
