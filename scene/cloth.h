#pragma once
// One piece of fabric. It owns no simulation state: it lists the global indices of its
// particles in the solver, its triangles and aerodynamic faces, its texture coordinates, its
// material, how it was built and its pin settings.
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/triangle.h"
#include "core/types.h"
#include "scene/aero_face.h"
#include "scene/cloth_material.h"
#include "scene/pin.h"
#include "scene/uv_layout.h"
#include "scene/vertex_groups.h"

namespace Vornu {

class Cloth {
public:
    Cloth(const std::string& name, std::shared_ptr<ClothMaterial> material);

    const std::string& get_name() const { return name; }
    void set_name(const std::string& n) { name = n; }
    // Entry col + row * cols of the particle list; std::out_of_range outside the grid.
    int get_particle_id(int row, int col) const;
    std::shared_ptr<ClothMaterial> get_material() const { return material; }
    void set_material(std::shared_ptr<ClothMaterial> m) { material = std::move(m); }
    bool is_closed() const;
    double get_rest_volume() const { return rest_volume; }
    void set_rest_volume(double v) { rest_volume = v; }
    Pin get_pin() const { return pin; }
    void set_pin(const Pin& p) { pin = p; }

    const std::vector<int>& get_particle_indices() const { return particle_indices; }
    const std::vector<Triangle>& get_triangles_native() const { return triangles; }
    const std::vector<AeroFace>& get_aerofaces() const { return aerofaces; }
    const UVLayout& get_uv_layout() const { return uv_layout; }
    // Replaces the texture coordinates. std::invalid_argument unless the layout has three
    // corners per triangle and every corner names one of its values; an empty layout
    // removes them.
    void set_uv_layout(UVLayout layout);
    // A mesh cloth's vertex groups (scene/vertex_groups.h), numbered as its OBJ vertices;
    // set by the scene loader, empty for a grid or a cloth built by hand.
    const VertexGroups& get_vertex_groups() const { return vertex_groups; }
    void set_vertex_groups(VertexGroups groups) { vertex_groups = std::move(groups); }

    // Build record, written by the cloth builders.
    int get_type() const { return type; }
    const std::string& get_mesh_path() const { return mesh_path; }
    int get_rows() const { return rows; }
    int get_cols() const { return cols; }
    double get_spacing() const { return spacing; }
    const Vector3& get_translation() const { return translation; }
    const Quaternion& get_rotation() const { return rotation; }
    // The factors a mesh's vertices were scaled by, per axis, before the rotation and the
    // translation: (1, 1, 1) unless the scene loader scaled them.
    const Vector3& get_scale() const { return scale; }
    void set_scale(const Vector3& factors) { scale = factors; }

    void clear_topology();
    void set_grid_record(int new_rows, int new_cols, double new_spacing);
    void set_mesh_record(const std::string& path);
    void set_placement(const Vector3& new_translation, const Quaternion& new_rotation);
    void add_particle_index(int index) { particle_indices.push_back(index); }
    void add_triangle(const Triangle& t) { triangles.push_back(t); }
    void add_aeroface(const AeroFace& f) { aerofaces.push_back(f); }

private:
    std::string name;
    int type = 1;
    std::string mesh_path;
    std::shared_ptr<ClothMaterial> material;
    std::vector<int> particle_indices;
    std::vector<Triangle> triangles;
    std::vector<AeroFace> aerofaces;
    UVLayout uv_layout;
    int rows = 0;
    int cols = 0;
    double rest_volume = std::numeric_limits<double>::infinity();
    double spacing = 0.0;
    Vector3 translation = Vector3::Zero();
    Quaternion rotation = identity_rotation();
    Vector3 scale = Vector3::Ones();
    Pin pin;
    VertexGroups vertex_groups;
};

}  // namespace Vornu
