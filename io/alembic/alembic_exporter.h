#pragma once
// Records an animation of several triangle meshes into one Alembic archive: one transform
// with one polygon mesh per named cloth, one sample per frame, sample k at k times the frame
// time (1/60 s unless the caller sets the run's own). The caller passes all positions as one
// global array and says which global entries make up each mesh. Every mesh carries its vertex
// normals, and texture coordinates per face corner when the caller gives them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "scene/uv_layout.h"

namespace Vornu {

class AlembicArchiveWriter;
class PolyMeshWriter;

class AlembicExporter {
public:
    AlembicExporter();
    ~AlembicExporter();

    AlembicExporter(const AlembicExporter&) = delete;
    AlembicExporter& operator=(const AlembicExporter&) = delete;

    // Starts a new archive at `path` (finishing any open one) with the first pose and the
    // topology of every mesh. On failure logs "Alembic Exception: <reason>" and returns
    // false; a particle index outside global_positions is such a failure. A file that cannot
    // be created is logged by its folder and the system's reason, "Could not create the
    // archive in <folder>: <reason>", not by its name.
    bool open(const std::string& path, const std::vector<std::string>& names,
              const std::vector<Vector3>& global_positions,
              const std::vector<std::vector<int>>& global_indices,
              const std::vector<std::vector<int>>& particle_indices);
    // The same with texture coordinates: corner_uvs[i] holds the (u, v) of each face corner of
    // mesh i, in the order of global_indices[i], three per complete triangle; an empty list
    // gives that mesh none. A list of another length is a failure as above.
    bool open(const std::string& path, const std::vector<std::string>& names,
              const std::vector<Vector3>& global_positions,
              const std::vector<std::vector<int>>& global_indices,
              const std::vector<std::vector<int>>& particle_indices,
              const std::vector<std::vector<UV>>& corner_uvs);

    // Seconds between two samples of the archives opened from now on (the run's frame step);
    // 1/60 until set. std::invalid_argument for a step that is not finite and positive.
    void set_frame_time(double seconds);
    double get_frame_time() const { return frame_time; }

    // Appends one pose of every mesh; `time` is not used (sample k is at k frame times). Throws
    // std::out_of_range, writing nothing, when a mesh's particle index is not an index of
    // global_positions. Does nothing when no archive is open.
    void write_frame(const std::vector<Vector3>& global_positions, double time);

    // Finishes the file; does nothing when none is open. Throws std::runtime_error when the
    // file cannot be completed (the exporter is closed either way).
    void close();

private:
    // The transform that holds the mesh belongs to the archive; the entry needs the mesh, and
    // its faces in local vertex numbers for the normals.
    struct ExportedObject {
        PolyMeshWriter* mesh;
        std::vector<int> particle_indices;
        std::vector<std::int32_t> faces;
    };

    void add_object(const std::string& name, const std::vector<Vector3>& global_positions,
                    const std::vector<int>& global_indices,
                    const std::vector<int>& particle_indices, const std::vector<UV>& corner_uvs);
    // Fills `positions` and `normals` with the object's pose.
    void gather_pose(const std::vector<Vector3>& global_positions, const ExportedObject& object);

    std::unique_ptr<AlembicArchiveWriter> archive;
    double frame_time = 1.0 / 60.0;
    std::uint32_t time_sampling = 0;
    std::vector<ExportedObject> objects;
    std::vector<float> positions;  // one mesh's points, reused from frame to frame
    std::vector<float> normals;    // and their normals
};

}  // namespace Vornu
