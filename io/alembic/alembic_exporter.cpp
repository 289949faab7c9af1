// Each mesh's vertex j is global position particle_indices[j], stored as 32-bit floats. Its
// faces are triangles: every global index of the face list is translated to the local vertex
// that refers to it (the last one when several do, vertex 0 when none does), and each
// complete triple of indices gets a face count of 3.
//
// Normals are computed in double precision from the global positions at every sample. The
// format's polygons face the side from which their corners run clockwise (readers turn them
// over as they import), so a mesh's normals point against the right-handed normal of its
// triangles as given: the side the readers show in front.
#include "io/alembic/alembic_exporter.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "io/alembic/alembic_archive_writer.h"
#include "io/alembic/ogawa_writer.h"
#include "io/local_index_map.h"
#include "io/logger.h"
#include "io/vertex_normals.h"
#include "scene/message_text.h"

namespace Vornu {

namespace {

void check_particle_indices(const std::vector<int>& particle_indices, std::size_t count) {
    for (const int index : particle_indices) {
        if (index < 0 || static_cast<std::size_t>(index) >= count) {
            throw std::out_of_range("particle index " + std::to_string(index) +
                                    " is out of range for " + std::to_string(count) +
                                    " positions");
        }
    }
}

std::vector<std::int32_t> local_face_indices(const std::vector<int>& global_indices,
                                             const std::vector<int>& particle_indices) {
    const LocalIndexMap local(particle_indices, LocalIndexMap::Repeated::last);
    std::vector<std::int32_t> faces;
    faces.reserve(global_indices.size());
    for (const int global : global_indices) faces.push_back(local.local_of(global));
    return faces;
}

// A mesh's texture coordinates give one (u, v) per corner of each complete triangle, or none.
void check_corner_uvs(const std::string& name, const std::vector<UV>& corner_uvs, std::size_t face_indices) {
    const std::size_t corners = face_indices - face_indices % 3;
    if (corner_uvs.empty() || corner_uvs.size() == corners) return;
    throw std::invalid_argument("the texture coordinates of '" + name + "' must give one (u, v) per face corner: " +
                                std::to_string(corners) + " corners, got " + std::to_string(corner_uvs.size()));
}

// The logged line names the folder for a file that could not be made or written (the file's
// own name may be a temporary one the user never chose) and cuts any long text it quotes.
void log_failure(const std::exception& error) {
    const auto* file_error = dynamic_cast<const ArchiveFileError*>(&error);
    Logger::error("Alembic Exception: " + (file_error ? file_error->in_folder() : elide_middle(error.what())));
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace

AlembicExporter::AlembicExporter() = default;

void AlembicExporter::set_frame_time(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0) {
        std::ostringstream message;
        message << "frame_time must be a finite number of seconds above 0, got " << seconds;
        throw std::invalid_argument(message.str());
    }
    frame_time = seconds;
}

AlembicExporter::~AlembicExporter() {
    try {
        close();
    } catch (const std::exception& error) {
        log_failure(error);
    }
}

bool AlembicExporter::open(const std::string& path, const std::vector<std::string>& names,
                           const std::vector<Vector3>& global_positions,
                           const std::vector<std::vector<int>>& global_indices,
                           const std::vector<std::vector<int>>& particle_indices) {
    return open(path, names, global_positions, global_indices, particle_indices, {});
}

bool AlembicExporter::open(const std::string& path, const std::vector<std::string>& names,
                           const std::vector<Vector3>& global_positions,
                           const std::vector<std::vector<int>>& global_indices,
                           const std::vector<std::vector<int>>& particle_indices,
                           const std::vector<std::vector<UV>>& corner_uvs) {
    try {
        if (!corner_uvs.empty() && corner_uvs.size() != names.size()) {
            throw std::invalid_argument("texture coordinates are given for " + std::to_string(corner_uvs.size()) +
                                        " meshes, but there are " + std::to_string(names.size()));
        }
        if (global_indices.size() != names.size() || particle_indices.size() != names.size()) {
            throw std::invalid_argument(
                "names, global_indices_list, and particle_indices_list must have the same "
                "length");
        }
        // Checked before anything changes: a refused call leaves the open archive as it was.
        for (const auto& indices : particle_indices) {
            check_particle_indices(indices, global_positions.size());
        }
        for (std::size_t i = 0; i < corner_uvs.size(); ++i) {
            check_corner_uvs(names[i], corner_uvs[i], global_indices[i].size());
        }
        // Creating the new file would truncate the open one while it still has to be written.
        if (archive && same_file(path, archive->get_path())) close();

        auto opened = std::make_unique<AlembicArchiveWriter>(path);
        const std::uint32_t sampling = opened->add_uniform_time_sampling(frame_time, 0.0);
        close();  // finishes the previous file
        archive = std::move(opened);
        time_sampling = sampling;
        objects.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            add_object(names[i], global_positions, global_indices[i], particle_indices[i],
                       corner_uvs.empty() ? std::vector<UV>{} : corner_uvs[i]);
        }
        return true;
    } catch (const std::exception& error) {
        log_failure(error);
        return false;
    }
}

void AlembicExporter::add_object(const std::string& name,
                                 const std::vector<Vector3>& global_positions,
                                 const std::vector<int>& global_indices,
                                 const std::vector<int>& particle_indices,
                                 const std::vector<UV>& corner_uvs) {
    AlembicObjectWriter& transform = archive->add_xform(archive->get_top(), name + "_xform");
    PolyMeshWriter& mesh =
        archive->add_poly_mesh(transform, name + "_mesh", time_sampling, !corner_uvs.empty());
    ExportedObject object{&mesh, particle_indices, local_face_indices(global_indices, particle_indices)};
    gather_pose(global_positions, object);
    const std::vector<std::int32_t> face_counts(global_indices.size() / 3, 3);
    std::vector<float> uvs;
    uvs.reserve(2 * corner_uvs.size());
    for (const UV& uv : corner_uvs) {
        uvs.push_back(static_cast<float>(uv.u));
        uvs.push_back(static_cast<float>(uv.v));
    }
    mesh.set_sample(positions, normals, object.faces, face_counts, uvs);
    objects.push_back(std::move(object));
}

void AlembicExporter::gather_pose(const std::vector<Vector3>& global_positions,
                                  const ExportedObject& object) {
    const std::vector<int>& particle_indices = object.particle_indices;
    positions.resize(3 * particle_indices.size());
    for (std::size_t j = 0; j < particle_indices.size(); ++j) {
        const Vector3& p = global_positions[particle_indices[j]];
        positions[3 * j] = static_cast<float>(p.x());
        positions[3 * j + 1] = static_cast<float>(p.y());
        positions[3 * j + 2] = static_cast<float>(p.z());
    }
    const std::vector<Vector3> vertex_normal = vertex_normals(
        particle_indices.size(), object.faces,
        [&](std::int32_t j) { return global_positions[particle_indices[j]]; });
    normals.resize(3 * vertex_normal.size());
    for (std::size_t j = 0; j < vertex_normal.size(); ++j) {
        // Subtracted from zero, so that a zero component stays +0 and equal normals stay equal bytes.
        for (int axis = 0; axis < 3; ++axis) normals[3 * j + axis] = static_cast<float>(0.0 - vertex_normal[j][axis]);
    }
}

void AlembicExporter::write_frame(const std::vector<Vector3>& global_positions,
                                  double /*time*/) {
    // All meshes are checked first, so a refused frame writes no mesh at all.
    for (const ExportedObject& object : objects) {
        check_particle_indices(object.particle_indices, global_positions.size());
    }
    for (ExportedObject& object : objects) {
        gather_pose(global_positions, object);
        object.mesh->set_positions(positions, normals);
    }
}

void AlembicExporter::close() {
    objects.clear();
    const std::unique_ptr<AlembicArchiveWriter> finishing = std::move(archive);
    if (finishing) finishing->close();
}

}  // namespace Vornu
