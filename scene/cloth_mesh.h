#pragma once
// Builds cloth into a solver: a regular grid of particles, or a triangle mesh. Each build
// adds particles and distance and bending constraints to the solver, records particles and
// triangles in the cloth, then assigns masses from the material's density and creates the
// cloth's aerodynamic faces. Every input point p is placed at R(p) + translation, with R the
// stored rotation (x, y, z, w) applied unnormalised. Before anything is built, the material,
// the spacing or positions and the placement are checked against scene/value_ranges.h
// (std::invalid_argument naming the figure). A grid gets a regular texture layout
// (u along the columns, v along the rows, 0 to 1); a mesh build keeps none, its caller adds
// the mesh's own (Cloth::set_uv_layout).
#include <string>
#include <vector>

#include "core/types.h"

namespace Vornu {

class Cloth;
class Solver;

class ClothMesh {
public:
    void init_grid(int rows, int cols, double spacing, Cloth& out_cloth, Solver& solver,
                   const Vector3& translation = Vector3::Zero(),
                   const Vector4& rotation = Vector4(0.0, 0.0, 0.0, 1.0));
    // std::out_of_range naming the index when an entry of `indices` is not a position;
    // checked before anything is built.
    void build_from_mesh(const std::vector<Vector3>& positions, const std::vector<int>& indices,
                         Cloth& out_cloth, Solver& solver, const std::string& mesh_path,
                         const Vector3& translation = Vector3::Zero(),
                         const Vector4& rotation = Vector4(0.0, 0.0, 0.0, 1.0));
};

}  // namespace Vornu
