// The cloth record: build bookkeeping written by the builders, and the closedness test over
// its triangles (every edge shared by exactly two triangles).
#include "scene/cloth.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>

namespace Vornu {

Cloth::Cloth(const std::string& name, std::shared_ptr<ClothMaterial> material)
    : name(name), material(std::move(material)) {}

int Cloth::get_particle_id(int row, int col) const {
    // The product is formed in 64 bits so a large row times cols cannot overflow int; the size
    // test also rejects cells of a grid record whose particle list was cleared, e.g. (0, 0) of a 2
    // x 3 record after clear_topology throws.
    const std::int64_t entry = static_cast<std::int64_t>(row) * cols + col;
    const bool inside_grid = row >= 0 && row < rows && col >= 0 && col < cols;
    if (!inside_grid || entry >= static_cast<std::int64_t>(particle_indices.size())) {
        throw std::out_of_range("grid cell (" + std::to_string(row) + ", " + std::to_string(col) +
                                ") is outside the cloth's " + std::to_string(rows) + " x " +
                                std::to_string(cols) + " grid");
    }
    return particle_indices[static_cast<std::size_t>(entry)];
}

bool Cloth::is_closed() const {
    // Keys put the smaller index first so a-b and b-a are one edge; a border edge (one triangle)
    // or an edge held by three fails, and a cloth with no triangles counts as closed.
    std::map<std::pair<int, int>, int> edge_count;
    auto count = [&edge_count](int i, int j) {
        ++edge_count[i < j ? std::make_pair(i, j) : std::make_pair(j, i)];
    };
    for (const Triangle& t : triangles) {
        count(t.a, t.b);
        count(t.b, t.c);
        count(t.c, t.a);
    }
    for (const auto& entry : edge_count) {
        if (entry.second != 2) return false;
    }
    return true;
}

void Cloth::set_uv_layout(UVLayout layout) {
    // An empty layout skips the checks and simply clears the coordinates.
    if (!layout.values.empty() || !layout.corners.empty()) {
        // Corners come three per triangle, in triangle order.
        if (layout.corners.size() != 3 * triangles.size()) {
            throw std::invalid_argument("cloth '" + name + "' has " + std::to_string(triangles.size()) +
                                        " triangles, so its texture coordinates need " +
                                        std::to_string(3 * triangles.size()) + " corners, got " +
                                        std::to_string(layout.corners.size()));
        }
        for (std::size_t k = 0; k < layout.corners.size(); ++k) {
            const int corner = layout.corners[k];
            if (corner < 0 || static_cast<std::size_t>(corner) >= layout.values.size()) {
                throw std::invalid_argument("texture coordinate index " + std::to_string(corner) + " (corner " +
                                            std::to_string(k) + ") is out of range for " +
                                            std::to_string(layout.values.size()) + " texture coordinates");
            }
        }
    }
    // Assigned only after every corner passes, so a throw keeps the previous layout.
    uv_layout = std::move(layout);
}

void Cloth::clear_topology() {
    particle_indices.clear();
    triangles.clear();
    aerofaces.clear();
    // Name, material, pin, rest volume and the build record survive; rows and cols are not reset
    // here.
    uv_layout = UVLayout{};
    vertex_groups.clear();
}

void Cloth::set_grid_record(int new_rows, int new_cols, double new_spacing) {
    // Type 0 marks a grid build and 1 a mesh; scale returns to ones, and the scene loader may set
    // it afterwards.
    type = 0;
    rows = new_rows;
    cols = new_cols;
    spacing = new_spacing;
    scale = Vector3::Ones();
}

void Cloth::set_mesh_record(const std::string& path) {
    type = 1;
    // Zero rows and cols make get_particle_id reject every cell of a mesh cloth.
    rows = 0;
    cols = 0;
    mesh_path = path;
    scale = Vector3::Ones();
}

void Cloth::set_placement(const Vector3& new_translation, const Quaternion& new_rotation) {
    translation = new_translation;
    rotation = new_rotation;
}

}  // namespace Vornu
