// Cloth builders. Rest lengths and rest angles are measured on the particles as placed
// (after rotation and translation), so a cloth built in a pose rests in that pose. Every
// particle keeps its base mass of 1 and gains a share of each triangle it belongs to.
//
// Grid: one bending constraint per cell, across the cell's own diagonal only.
// Mesh: an ordered edge map (lo, hi) -> triangles gives one distance constraint per edge
// (in order of first appearance) and one bending constraint per edge with exactly two
// triangles (in ascending key order).
#include "scene/cloth_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "core/particle.h"
#include "core/solver.h"
#include "scene/cloth.h"

namespace Vornu {

namespace {

// Every triangle, however small, adds at least this much mass to each of its corners.
constexpr double kMinimumMassShare = 0.001;
// Hinge geometry below this size has no defined fold angle; its rest angle is 0.
constexpr double kHingeEpsilon = 1e-6;

using EdgeKey = std::pair<int, int>;

// x = R(p) + translation, R applying the stored quaternion unnormalised.
struct Placement {
    Quaternion rotation;
    Vector3 translation;

    Vector3 place(const Vector3& p) const { return rotate(rotation, p) + translation; }
};

const ClothMaterial& material_of(const Cloth& cloth) {
    const ClothMaterial* material = cloth.get_material().get();
    if (material == nullptr) {
        throw std::invalid_argument("cloth \"" + cloth.get_name() + "\" has no material to build with");
    }
    return *material;
}

// Only whole triples are built, so only they are checked; all before anything is added.
void check_mesh_indices(const std::vector<int>& indices, std::size_t position_count) {
    const std::size_t used = indices.size() - indices.size() % 3;
    for (std::size_t k = 0; k < used; ++k) {
        const int index = indices[k];
        if (index < 0 || static_cast<std::size_t>(index) >= position_count) {
            throw std::out_of_range("mesh index " + std::to_string(index) + " (entry " + std::to_string(k) +
                                    " of indices) is out of range: the mesh has " +
                                    std::to_string(position_count) + " positions");
        }
    }
}

int add_placed_particle(const Placement& placement, const Vector3& local, Cloth& cloth, Solver& solver) {
    const int index = solver.add_particle(Particle(placement.place(local)));
    cloth.add_particle_index(index);
    return index;
}

// Unsigned fold angle of the hinge lo-hi with wings m and o: 0 for a flat pair whose wings
// lie on opposite sides, growing as the pair folds.
double hinge_rest_angle(const std::vector<Particle>& particles, int lo, int hi, int m, int o) {
    const Vector3& x_lo = particles[lo].get_position();
    const Vector3 e = particles[hi].get_position() - x_lo;
    if ((e.array().abs() <= kHingeEpsilon).all()) return 0.0;
    const Vector3 a = e.cross(particles[m].get_position() - x_lo);
    if (a.norm() < kHingeEpsilon) return 0.0;
    const Vector3 b = (particles[o].get_position() - x_lo).cross(e);
    if (b.norm() < kHingeEpsilon) return 0.0;
    const double c = std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0);
    return std::acos(c);
}

// The corner of `t` that is neither lo nor hi, tested a, b, c; -1 for a triangle that
// repeats a hinge vertex and so has no wing.
int wing_of(const Triangle& t, int lo, int hi) {
    for (int corner : {t.a, t.b, t.c}) {
        if (corner != lo && corner != hi) return corner;
    }
    return -1;
}

// The last step of both builders: each triangle adds a third of its mass to its corners,
// and becomes an aerodynamic face.
void assign_masses_and_faces(Cloth& cloth, Solver& solver) {
    const double density = material_of(cloth).density;
    for (const Triangle& t : cloth.get_triangles_native()) {
        const auto& particles = solver.get_particles();
        const Vector3& x_a = particles[t.a].get_position();
        const double area = (particles[t.b].get_position() - x_a).cross(particles[t.c].get_position() - x_a).norm() / 2.0;
        const double share = std::max(kMinimumMassShare, area * density / 3.0);
        solver.add_particle_mass(t.a, share);
        solver.add_particle_mass(t.b, share);
        solver.add_particle_mass(t.c, share);
        cloth.add_aeroface(AeroFace{t.a, t.b, t.c});
    }
}

}  // namespace

void ClothMesh::init_grid(int rows, int cols, double spacing, Cloth& out_cloth, Solver& solver,
                          const Vector3& translation, const Vector4& rotation) {
    const ClothMaterial& material = material_of(out_cloth);
    const double structural = material.structural_compliance;
    const double shear = material.shear_compliance;
    const double bending = material.bending_compliance;

    out_cloth.clear_topology();
    out_cloth.set_grid_record(rows, cols, spacing);

    // Columns run along x, rows along y; p[i * cols + j] is the particle of row i, column j.
    const Placement placement{quaternion_from_xyzw(rotation), translation};
    std::vector<int> p;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            p.push_back(add_placed_particle(placement, Vector3(j * spacing, i * spacing, 0.0), out_cloth, solver));
        }
    }
    auto at = [&p, cols](int r, int c) { return p[static_cast<std::size_t>(r) * cols + c]; };

    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c < cols - 1) solver.add_distance_constraint(at(r, c), at(r, c + 1), structural);
            if (r < rows - 1) solver.add_distance_constraint(at(r, c), at(r + 1, c), structural);
            if (r < rows - 1 && c < cols - 1) {
                solver.add_distance_constraint(at(r, c), at(r + 1, c + 1), shear);
                solver.add_distance_constraint(at(r, c + 1), at(r + 1, c), shear);
                solver.add_bending_constraint(at(r, c), at(r + 1, c + 1), at(r, c + 1), at(r + 1, c), 0.0, bending);
                // Both triangles wind counter-clockwise seen from +z before placement.
                out_cloth.add_triangle(Triangle{at(r, c), at(r, c + 1), at(r + 1, c + 1)});
                out_cloth.add_triangle(Triangle{at(r, c), at(r + 1, c + 1), at(r + 1, c)});
            }
        }
    }

    out_cloth.set_placement(translation, quaternion_from_xyzw(rotation));
    assign_masses_and_faces(out_cloth, solver);
}

void ClothMesh::build_from_mesh(const std::vector<Vector3>& positions, const std::vector<int>& indices,
                                Cloth& out_cloth, Solver& solver, const std::string& mesh_path,
                                const Vector3& translation, const Vector4& rotation) {
    const ClothMaterial& material = material_of(out_cloth);
    const double structural = material.structural_compliance;
    const double bending = material.bending_compliance;
    check_mesh_indices(indices, positions.size());

    out_cloth.clear_topology();
    out_cloth.set_mesh_record(mesh_path);

    const Placement placement{quaternion_from_xyzw(rotation), translation};
    std::vector<int> p;
    p.reserve(positions.size());
    for (const Vector3& position : positions) p.push_back(add_placed_particle(placement, position, out_cloth, solver));

    std::map<EdgeKey, std::vector<int>> edge_triangles;
    const std::size_t triangle_count = indices.size() / 3;
    for (std::size_t n = 0; n < triangle_count; ++n) {
        const int g[3] = {p[indices[3 * n]], p[indices[3 * n + 1]], p[indices[3 * n + 2]]};
        out_cloth.add_triangle(Triangle{g[0], g[1], g[2]});
        for (int k = 0; k < 3; ++k) {
            const int i = g[k];
            const int j = g[(k + 1) % 3];
            const EdgeKey key = std::minmax(i, j);
            auto found = edge_triangles.find(key);
            if (found == edge_triangles.end()) {
                solver.add_distance_constraint(key.first, key.second, structural);
                found = edge_triangles.emplace(key, std::vector<int>{}).first;
            }
            found->second.push_back(static_cast<int>(n));
        }
    }

    // Only edges shared by exactly two triangles are hinges; borders and non-manifold
    // edges get no bending constraint.
    const std::vector<Triangle>& triangles = out_cloth.get_triangles_native();
    for (const auto& [key, owners] : edge_triangles) {
        if (owners.size() != 2) continue;
        const auto [lo, hi] = key;
        const int m = wing_of(triangles[owners[0]], lo, hi);
        const int o = wing_of(triangles[owners[1]], lo, hi);
        if (m < 0 || o < 0) continue;
        const double rest_angle = hinge_rest_angle(solver.get_particles(), lo, hi, m, o);
        solver.add_bending_constraint(lo, hi, m, o, rest_angle, bending);
    }

    out_cloth.set_placement(translation, quaternion_from_xyzw(rotation));
    assign_masses_and_faces(out_cloth, solver);
}

}  // namespace Vornu
