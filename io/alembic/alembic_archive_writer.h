#pragma once
// An Alembic archive written to an Ogawa file: the top object "ABC" with its hierarchy of
// transforms and polygon meshes, the time samplings, and the archive's metadata. Sample
// values go to the file as they are set; the hierarchy, headers and hashes are written by
// close(), which leaves a complete, frozen file. Errors are std::runtime_error.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/alembic/alembic_metadata_table.h"
#include "io/alembic/alembic_object_writer.h"
#include "io/alembic/alembic_sample_store.h"
#include "io/alembic/alembic_time_sampling.h"
#include "io/alembic/ogawa_writer.h"
#include "io/alembic/poly_mesh_writer.h"

namespace Vornu {

class AlembicArchiveWriter {
public:
    // Creates the file; throws "Could not open file: <path>" when it cannot.
    explicit AlembicArchiveWriter(const std::string& path);
    // Closes the archive if close() was not called; errors are swallowed here.
    ~AlembicArchiveWriter();

    AlembicArchiveWriter(const AlembicArchiveWriter&) = delete;
    AlembicArchiveWriter& operator=(const AlembicArchiveWriter&) = delete;

    // Index of a uniform sampling; an equal sampling already in the archive is reused.
    std::uint32_t add_uniform_time_sampling(double time_per_cycle, double start_time);

    AlembicObjectWriter& get_top() { return top; }
    // A transform child of `parent` that carries no samples (the identity).
    AlembicObjectWriter& add_xform(AlembicObjectWriter& parent, const std::string& name);
    // A polygon-mesh child of `parent`, with texture coordinates or without; the mesh lives
    // as long as the archive.
    PolyMeshWriter& add_poly_mesh(AlembicObjectWriter& parent, const std::string& name,
                                  std::uint32_t time_sampling_index, bool with_uvs);

    // Writes everything still held and freezes the file. Afterwards the archive and its
    // meshes take no more samples; closing again does nothing.
    void close();

    const std::string& get_path() const { return writer.get_path(); }

private:
    std::vector<std::uint8_t> serialize_time_samplings() const;

    OgawaWriter writer;
    AlembicSampleStore samples;
    AlembicMetadataTable metadata_table;
    std::vector<AlembicTimeSampling> time_samplings;
    AlembicObjectWriter top;
    std::vector<std::unique_ptr<PolyMeshWriter>> meshes;
    std::uint64_t file_version_entry;
    std::uint64_t library_version_entry;
    bool closed = false;
};

}  // namespace Vornu
