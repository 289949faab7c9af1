// Each mesh's vertex j is global position particle_indices[j], stored as 32-bit floats. Its
// faces are triangles: every global index of the face list is translated to the local vertex
// that refers to it (the last one when several do, vertex 0 when none does), and each
// complete triple of indices gets a face count of 3.
#include "io/alembic/alembic_exporter.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "io/alembic/alembic_archive_writer.h"
#include "io/local_index_map.h"
#include "io/logger.h"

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
        Logger::error(std::string("Alembic Exception: ") + error.what());
    }
}

bool AlembicExporter::open(const std::string& path, const std::vector<std::string>& names,
                           const std::vector<Vector3>& global_positions,
                           const std::vector<std::vector<int>>& global_indices,
                           const std::vector<std::vector<int>>& particle_indices) {
    try {
        if (global_indices.size() != names.size() || particle_indices.size() != names.size()) {
            throw std::invalid_argument(
                "names, global_indices_list, and particle_indices_list must have the same "
                "length");
        }
        // Checked before anything changes: a refused call leaves the open archive as it was.
        for (const auto& indices : particle_indices) {
            check_particle_indices(indices, global_positions.size());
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
            add_object(names[i], global_positions, global_indices[i], particle_indices[i]);
        }
        return true;
    } catch (const std::exception& error) {
        Logger::error(std::string("Alembic Exception: ") + error.what());
        return false;
    }
}

void AlembicExporter::add_object(const std::string& name,
                                 const std::vector<Vector3>& global_positions,
                                 const std::vector<int>& global_indices,
                                 const std::vector<int>& particle_indices) {
    AlembicObjectWriter& transform = archive->add_xform(archive->get_top(), name + "_xform");
    PolyMeshWriter& mesh = archive->add_poly_mesh(transform, name + "_mesh", time_sampling);
    ExportedObject object{&mesh, particle_indices};
    gather_positions(global_positions, object.particle_indices);
    const std::vector<std::int32_t> face_counts(global_indices.size() / 3, 3);
    mesh.set_sample(positions, local_face_indices(global_indices, particle_indices), face_counts);
    objects.push_back(std::move(object));
}

void AlembicExporter::gather_positions(const std::vector<Vector3>& global_positions,
                                       const std::vector<int>& particle_indices) {
    positions.resize(3 * particle_indices.size());
    for (std::size_t j = 0; j < particle_indices.size(); ++j) {
        const Vector3& p = global_positions[particle_indices[j]];
        positions[3 * j] = static_cast<float>(p.x());
        positions[3 * j + 1] = static_cast<float>(p.y());
        positions[3 * j + 2] = static_cast<float>(p.z());
    }
}

void AlembicExporter::write_frame(const std::vector<Vector3>& global_positions,
                                  double /*time*/) {
    // All meshes are checked first, so a refused frame writes no mesh at all.
    for (const ExportedObject& object : objects) {
        check_particle_indices(object.particle_indices, global_positions.size());
    }
    for (ExportedObject& object : objects) {
        gather_positions(global_positions, object.particle_indices);
        object.mesh->set_positions(positions);
    }
}

void AlembicExporter::close() {
    objects.clear();
    const std::unique_ptr<AlembicArchiveWriter> finishing = std::move(archive);
    if (finishing) finishing->close();
}

}  // namespace Vornu
