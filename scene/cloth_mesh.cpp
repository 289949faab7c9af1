// Cloth builders. Rest lengths and rest angles are measured on the particles as placed
// (after rotation and translation), so a cloth built in a pose rests in that pose.
//
// Compliance model: every particle keeps its base mass of 1 and gains a share of each
// triangle it belongs to; the constraints take the material's compliances as they are.
// Grid: one bending constraint per cell, across the cell's own diagonal only.
// Mesh: an ordered edge map (lo, hi) -> triangles gives one distance constraint per edge
// (in order of first appearance) and one bending constraint per edge with exactly two
// triangles (in ascending key order).
//
// Physical model: the same particles, distance constraints and triangles, with masses and
// compliances derived from the material's SI figures and each constraint's rest geometry,
// a bending hinge on every edge shared by two triangles, and the material's damping rate on
// every particle. The derivations stand above the functions that apply them.
#include "scene/cloth_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/particle.h"
#include "core/solver.h"
#include "scene/cloth.h"
#include "scene/message_text.h"
#include "scene/value_ranges.h"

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
        throw std::invalid_argument("cloth \"" + elide_middle(cloth.get_name()) + "\" has no material to build with");
    }
    check_material(*material);
    return *material;
}

// Where the cloth goes: a translation within the coordinate range and a rotation of some
// length (a zero quaternion would fold the whole cloth onto its translation).
void check_placement(const Vector3& translation, const Vector4& rotation) {
    check_point("translation", translation, value_ranges::kCoordinate);
    check_rotation("rotation", rotation);
}

void check_positions(const std::vector<Vector3>& positions) {
    for (std::size_t k = 0; k < positions.size(); ++k) {
        check_point("positions[" + std::to_string(k) + "]", positions[k], value_ranges::kCoordinate);
    }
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


// The grid's texture: u runs along the columns and v along the rows, each from 0 to 1 (0 for
// a single column or row), one value per particle. The particles of one build are
// consecutive in the solver, so a corner's value is its particle's place in the build.
UVLayout grid_uv_layout(const Cloth& cloth, int rows, int cols) {
    UVLayout layout;
    const auto fraction = [](int k, int count) { return count > 1 ? static_cast<double>(k) / (count - 1) : 0.0; };
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) layout.values.push_back(UV{fraction(j, cols), fraction(i, rows)});
    }
    const std::vector<int>& particles = cloth.get_particle_indices();
    const int first = particles.empty() ? 0 : particles.front();
    for (const Triangle& t : cloth.get_triangles_native()) {
        for (int corner : {t.a, t.b, t.c}) layout.corners.push_back(corner - first);
    }
    return layout;
}


// ---------------------------------------------------------------------------------------
// Physical model

double triangle_area(const std::vector<Particle>& particles, const Triangle& t) {
    const Vector3& x_a = particles[t.a].get_position();
    return (particles[t.b].get_position() - x_a).cross(particles[t.c].get_position() - x_a).norm() / 2.0;
}

double rest_length(const std::vector<Particle>& particles, int i, int j) {
    return (particles[i].get_position() - particles[j].get_position()).norm();
}

// The rest geometry the physical model derives its figures from: each triangle's area, and
// for each edge the triangles that hold it.
struct RestGeometry {
    std::vector<double> areas;
    std::map<EdgeKey, std::vector<int>> edge_triangles;
    std::vector<EdgeKey> edge_order;  // edges in order of first appearance

    RestGeometry(const std::vector<Triangle>& triangles, const std::vector<Particle>& particles) {
        for (std::size_t n = 0; n < triangles.size(); ++n) {
            const Triangle& t = triangles[n];
            areas.push_back(triangle_area(particles, t));
            const int corners[3] = {t.a, t.b, t.c};
            for (int k = 0; k < 3; ++k) {
                const EdgeKey key = std::minmax(corners[k], corners[(k + 1) % 3]);
                auto [found, added] = edge_triangles.try_emplace(key);
                if (added) edge_order.push_back(key);
                found->second.push_back(static_cast<int>(n));
            }
        }
    }

    // Summed area of the triangles that hold the edge i-j; 0 for an edge of none.
    double area_around(int i, int j) const {
        const auto found = edge_triangles.find(std::minmax(i, j));
        if (found == edge_triangles.end()) return 0.0;
        double area = 0.0;
        for (int n : found->second) area += areas[n];
        return area;
    }
};

// XPBD compliance of a spring of stiffness k (in the constraint's own units): 1 / k. An edge
// or hinge with no rest area around it has no stiffness of its own to derive; it is kept
// rigid, so degenerate geometry cannot come apart.
double compliance_of(double stiffness) {
    return (stiffness > 0.0 && std::isfinite(stiffness)) ? 1.0 / stiffness : 0.0;
}

// Stretch and shear of the grid. A cell of side s holds one edge along x and one along y
// (each shared with the next cell) and its two diagonals. Under a uniform in-plane strain e,
// an edge of direction d and length l stretches by l (d . e d), so a spring of stiffness k
// stores k l^2 (d . e d)^2 / 2. Per unit area, structural springs k_s and diagonal springs
// k_d store
//     W = k_s (e_xx^2 + e_yy^2) / 2 + k_d [ (e_xx + e_yy)^2 / 2 + 2 e_xy^2 ].
// A sheet of shear stiffness G stores G g^2 / 2 = 2 G e_xy^2 (g = 2 e_xy the shear angle),
// so k_d = G. Pulled along x with the sides free (stress s_yy = 0), the grid answers with
// s_xx / e_xx = k_s (k_s + 2 G) / (k_s + G), which is the stretch stiffness Y when
//     k_s = [ (Y - 2 G) + sqrt(Y^2 + 4 G^2) ] / 2.
// Both are written through areas, so that border edges (which hold half the cloth an
// interior edge holds) and scaled placements come out right: a structural edge of rest
// length l whose triangles have area A gets k = k_s A / l^2 (k_s inside, k_s / 2 on the
// border); a diagonal of a cell of area A gets k = 2 G A / l^2 (G).
double grid_structural_stiffness(const ClothMaterial& m) {
    const double y = m.stretch_stiffness;
    const double g = m.shear_stiffness;
    return ((y - 2.0 * g) + std::sqrt(y * y + 4.0 * g * g)) / 2.0;
}

// Stretch of a mesh: an edge of rest length l between triangles of rest areas A1 and A2
// (A2 = 0 on a border) gets k = Y (A1 + A2) / l^2. A mesh of equilateral triangles of side
// l is then a lattice of springs k = Y sqrt(3) / 2, whose sheet stiffness is 2 k / sqrt(3)
// = Y in every direction (with Poisson's ratio 1/3). A mesh has no edges besides its
// triangles' own, so its shear stiffness follows from Y and the material's shear figure
// plays no part, as the shear compliance plays none in a mesh build.
double mesh_edge_stiffness(const ClothMaterial& m, double area, double length) {
    return m.stretch_stiffness * area / (length * length);
}

// Bending. A hinge across the edge e between triangles of rest areas A1 and A2 stores
// E = k (phi - phi0)^2 / 2, phi its fold angle (the hinge constraint's measure, 0 when
// flat). Bent with curvature K, the sheet stores B K^2 / 2 per unit area; the hinges match
// it with
//     k = c B |e|^2 / (A1 + A2),
// where c depends on the triangulation and on how the sheet bends.
// - A mesh of equilateral triangles of side l, bent to a cylinder in a direction at angle a
//   to an edge's normal, folds that edge by K l (4 cos^2 a - 1) / (2 sqrt 3); over the three
//   edge directions the squares sum to 3 K^2 l^2 / 4 whatever the direction, and matching
//   the plate energy gives c = 1.
// - The grid bent to a cylinder along either of its directions folds only the hinges across
//   the cell borders that cross the bend, each by K s (one per cell of area s^2, with
//   |e|^2 / (A1 + A2) = 1), so c = 1 there as well. But such a hinge also folds with the
//   cell's twist (by K s + T s for a twist T), and a strip free at its sides, as in the
//   cantilever test that defines B, relaxes its twist and its crosswise curvature: the
//   grid's hinge energy, minimised over both, leaves 0.8 of B along the strip, so c = 1.25
//   in the limit of fine cells. The cantilever at 8 to 16 cells along the strip settles at
//   c = 1.2, which it holds to the elastica within 15 % along both grid directions.
// (Bent along a cell diagonal, the grid's hinges store about three times the plate energy,
// an anisotropy of the regular right-triangle grid.)
constexpr double kGridHingeConstant = 1.2;
constexpr double kMeshHingeConstant = 1.0;

double hinge_stiffness(const ClothMaterial& m, double constant, double length, double area) {
    return constant * m.bending_rigidity * length * length / area;
}

// A hinge on every edge shared by exactly two triangles, in ascending key order; none when
// the material has no bending rigidity.
void add_physical_hinges(const ClothMaterial& material, double constant, const RestGeometry& geometry,
                         const std::vector<Triangle>& triangles, Solver& solver) {
    if (material.bending_rigidity == 0.0) return;
    for (const auto& [key, owners] : geometry.edge_triangles) {
        if (owners.size() != 2) continue;
        const auto [lo, hi] = key;
        const int m = wing_of(triangles[owners[0]], lo, hi);
        const int o = wing_of(triangles[owners[1]], lo, hi);
        if (m < 0 || o < 0) continue;
        const auto& particles = solver.get_particles();
        const double k = hinge_stiffness(material, constant, rest_length(particles, lo, hi),
                                         geometry.areas[owners[0]] + geometry.areas[owners[1]]);
        solver.add_hinge_constraint(lo, hi, m, o, hinge_rest_angle(particles, lo, hi, m, o), compliance_of(k));
    }
}

// Mass from area alone: each particle gets the density times a third of the area of every
// triangle it is a corner of (kg from kg/m^2), and no base mass. A particle of no triangle
// (or only of degenerate ones) has no area to weigh; it takes the cloth's mean particle
// mass, so that it moves with the cloth instead of weighing nothing. A cloth with no area at
// all (a single row, a mesh without faces) has nothing to derive masses from; its particles
// keep the solver's unit mass. Every particle gets the material's damping rate. The
// particles of one build are consecutive in the solver.
void assign_physical_masses_and_faces(Cloth& cloth, Solver& solver, const ClothMaterial& material,
                                      const RestGeometry& geometry) {
    const std::vector<int> indices = cloth.get_particle_indices();
    if (indices.empty()) return;
    const int first = indices.front();
    std::vector<double> mass(indices.size(), 0.0);
    const std::vector<Triangle>& triangles = cloth.get_triangles_native();
    for (std::size_t n = 0; n < triangles.size(); ++n) {
        const Triangle& t = triangles[n];
        const double share = geometry.areas[n] * material.density / 3.0;
        for (int corner : {t.a, t.b, t.c}) mass[corner - first] += share;
        cloth.add_aeroface(AeroFace{t.a, t.b, t.c});
    }
    double total = 0.0;
    std::size_t weighed = 0;
    for (double m : mass) {
        if (m > 0.0) {
            total += m;
            ++weighed;
        }
    }
    auto& particles = solver.get_particles();
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (weighed > 0) {
            const double m = mass[k] > 0.0 ? mass[k] : total / static_cast<double>(weighed);
            particles[indices[k]].set_inverse_mass(1.0 / m);
        }
        solver.set_damping_rate(indices[k], material.damping);
    }
}

// The grid's distance constraints in the builder's order (per cell: the edge along x, the
// edge along y, the two diagonals), with compliances from the material and their geometry.
void add_physical_grid_springs(const ClothMaterial& material, const RestGeometry& geometry,
                               const std::vector<int>& p, int rows, int cols, Solver& solver) {
    auto at = [&p, cols](int r, int c) { return p[static_cast<std::size_t>(r) * cols + c]; };
    const double structural = grid_structural_stiffness(material);
    const auto& particles = solver.get_particles();
    auto add_structural = [&](int i, int j) {
        const double l = rest_length(particles, i, j);
        solver.add_distance_constraint(i, j, compliance_of(structural * geometry.area_around(i, j) / (l * l)));
    };
    auto add_diagonal = [&](int i, int j, double cell_area) {
        const double l = rest_length(particles, i, j);
        solver.add_distance_constraint(i, j, compliance_of(2.0 * material.shear_stiffness * cell_area / (l * l)));
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c < cols - 1) add_structural(at(r, c), at(r, c + 1));
            if (r < rows - 1) add_structural(at(r, c), at(r + 1, c));
            if (r < rows - 1 && c < cols - 1) {
                // The cell's two triangles share its first diagonal.
                const double cell_area = geometry.area_around(at(r, c), at(r + 1, c + 1));
                add_diagonal(at(r, c), at(r + 1, c + 1), cell_area);
                add_diagonal(at(r, c + 1), at(r + 1, c), cell_area);
            }
        }
    }
}

void build_physical_grid(const ClothMaterial& material, const std::vector<int>& p, int rows, int cols,
                         Cloth& cloth, Solver& solver) {
    auto at = [&p, cols](int r, int c) { return p[static_cast<std::size_t>(r) * cols + c]; };
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) {
            cloth.add_triangle(Triangle{at(r, c), at(r, c + 1), at(r + 1, c + 1)});
            cloth.add_triangle(Triangle{at(r, c), at(r + 1, c + 1), at(r + 1, c)});
        }
    }
    const RestGeometry geometry(cloth.get_triangles_native(), solver.get_particles());
    add_physical_grid_springs(material, geometry, p, rows, cols, solver);
    add_physical_hinges(material, kGridHingeConstant, geometry, cloth.get_triangles_native(), solver);
    assign_physical_masses_and_faces(cloth, solver, material, geometry);
}

void build_physical_mesh(const ClothMaterial& material, const std::vector<int>& p, const std::vector<int>& indices,
                         Cloth& cloth, Solver& solver) {
    const std::size_t triangle_count = indices.size() / 3;
    for (std::size_t n = 0; n < triangle_count; ++n) {
        cloth.add_triangle(Triangle{p[indices[3 * n]], p[indices[3 * n + 1]], p[indices[3 * n + 2]]});
    }
    const RestGeometry geometry(cloth.get_triangles_native(), solver.get_particles());
    for (const EdgeKey& key : geometry.edge_order) {
        const double l = rest_length(solver.get_particles(), key.first, key.second);
        const double k = mesh_edge_stiffness(material, geometry.area_around(key.first, key.second), l);
        solver.add_distance_constraint(key.first, key.second, compliance_of(k));
    }
    add_physical_hinges(material, kMeshHingeConstant, geometry, cloth.get_triangles_native(), solver);
    assign_physical_masses_and_faces(cloth, solver, material, geometry);
}

}  // namespace

void ClothMesh::init_grid(int rows, int cols, double spacing, Cloth& out_cloth, Solver& solver,
                          const Vector3& translation, const Vector4& rotation) {
    const ClothMaterial& material = material_of(out_cloth);
    check_value("spacing", spacing, value_ranges::kSpacing);
    check_placement(translation, rotation);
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
    if (material.is_physical()) {
        // Triangles first: the physical constraints are derived from their rest areas.
        build_physical_grid(material, p, rows, cols, out_cloth, solver);
        out_cloth.set_placement(translation, quaternion_from_xyzw(rotation));
        out_cloth.set_uv_layout(grid_uv_layout(out_cloth, rows, cols));
        return;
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
    out_cloth.set_uv_layout(grid_uv_layout(out_cloth, rows, cols));
}

void ClothMesh::build_from_mesh(const std::vector<Vector3>& positions, const std::vector<int>& indices,
                                Cloth& out_cloth, Solver& solver, const std::string& mesh_path,
                                const Vector3& translation, const Vector4& rotation) {
    const ClothMaterial& material = material_of(out_cloth);
    const double structural = material.structural_compliance;
    const double bending = material.bending_compliance;
    check_mesh_indices(indices, positions.size());
    check_positions(positions);
    check_placement(translation, rotation);

    out_cloth.clear_topology();
    out_cloth.set_mesh_record(mesh_path);

    const Placement placement{quaternion_from_xyzw(rotation), translation};
    std::vector<int> p;
    p.reserve(positions.size());
    for (const Vector3& position : positions) p.push_back(add_placed_particle(placement, position, out_cloth, solver));
    if (material.is_physical()) {
        build_physical_mesh(material, p, indices, out_cloth, solver);
        out_cloth.set_placement(translation, quaternion_from_xyzw(rotation));
        return;
    }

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
