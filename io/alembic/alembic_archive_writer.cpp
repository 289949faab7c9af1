// Root group of the file, in this order: the archive format version (int32 0), the library
// version it follows (int32 XXYYZZ, 1.8.12 here), the top object, the archive metadata, the
// time samplings and the metadata table. Each time sampling is stored as: uint32 largest
// sample count of any property using it (a constant property counts 1), float64 time per
// cycle, uint32 number of stored times, the times.
#include "io/alembic/alembic_archive_writer.h"

#include <utility>

namespace Vornu {

namespace {

constexpr std::int32_t file_version = 0;
constexpr std::int32_t library_version = 10812;
constexpr const char* archive_metadata =
    "_ai_AlembicVersion=Alembic 1.8.12 (Vornu Ogawa writer)";
constexpr const char* xform_schema_metadata = "schema=AbcGeom_Xform_v3";
constexpr const char* xform_object_metadata =
    "schema=AbcGeom_Xform_v3;schemaObjTitle=AbcGeom_Xform_v3:.xform";

template <typename T>
void push_value(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

AlembicArchiveWriter::AlembicArchiveWriter(const std::string& path)
    : writer(path),
      samples(writer),
      time_samplings(1),
      top("ABC", AlembicObjectWriter::Schema{}),
      file_version_entry(writer.add_data(&file_version, sizeof(file_version))),
      library_version_entry(writer.add_data(&library_version, sizeof(library_version))) {}

AlembicArchiveWriter::~AlembicArchiveWriter() {
    try {
        close();
    } catch (...) {
        // A destructor cannot report; callers that need to know call close() themselves.
    }
}

std::uint32_t AlembicArchiveWriter::add_uniform_time_sampling(double time_per_cycle,
                                                              double start_time) {
    const AlembicTimeSampling sampling{time_per_cycle, start_time};
    for (std::size_t i = 0; i < time_samplings.size(); ++i) {
        if (time_samplings[i] == sampling) return static_cast<std::uint32_t>(i);
    }
    time_samplings.push_back(sampling);
    return static_cast<std::uint32_t>(time_samplings.size() - 1);
}

AlembicObjectWriter& AlembicArchiveWriter::add_xform(AlembicObjectWriter& parent,
                                                     const std::string& name) {
    return parent.add_child(name, {".xform", xform_schema_metadata, xform_object_metadata});
}

PolyMeshWriter& AlembicArchiveWriter::add_poly_mesh(AlembicObjectWriter& parent,
                                                    const std::string& name,
                                                    std::uint32_t time_sampling_index, bool with_uvs) {
    AlembicObjectWriter& object = parent.add_child(
        name, {PolyMeshWriter::schema_name, PolyMeshWriter::schema_metadata,
               PolyMeshWriter::object_metadata});
    meshes.push_back(std::make_unique<PolyMeshWriter>(
        object, samples, time_sampling_index, time_samplings.at(time_sampling_index), with_uvs));
    return *meshes.back();
}

std::vector<std::uint8_t> AlembicArchiveWriter::serialize_time_samplings() const {
    std::vector<std::uint32_t> counts(time_samplings.size(), 0);
    top.collect_sample_counts(counts);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < time_samplings.size(); ++i) {
        push_value(bytes, counts[i]);
        push_value(bytes, time_samplings[i].time_per_cycle);
        push_value(bytes, std::uint32_t{1});
        push_value(bytes, time_samplings[i].start_time);
    }
    return bytes;
}

void AlembicArchiveWriter::close() {
    if (closed) return;
    closed = true;
    const std::uint64_t top_group = top.write(writer, metadata_table).group;
    const std::string metadata = archive_metadata;
    const std::vector<std::uint8_t> samplings = serialize_time_samplings();
    const std::vector<std::uint8_t> table = metadata_table.serialize();
    const std::vector<std::uint64_t> root = {
        file_version_entry,
        library_version_entry,
        top_group,
        writer.add_data(metadata.data(), metadata.size()),
        writer.add_data(samplings.data(), samplings.size()),
        writer.add_data(table.data(), table.size()),
    };
    writer.freeze(writer.add_group(root));
}

}  // namespace Vornu
