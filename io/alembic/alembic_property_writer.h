#pragma once
// One sampled property of a schema (a scalar such as a bounding box, or an array such as
// the points of a mesh): its header, the samples it has stored and the hash that sums them.
//
// Only changes are stored. Sample 0 is always stored; after that, samples from the first
// change to the last change are stored, an unchanged one in between as a second reference
// to the same block. A reader maps sample i to stored slot 0 before the first change and to
// the last slot after the last change, so a property that never changes is one block
// however many samples it has (it is marked constant in its header).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/alembic/alembic_time_sampling.h"
#include "io/alembic/murmur_hash3.h"

namespace Vornu {

class AlembicMetadataTable;
class AlembicSampleStore;
class OgawaWriter;

class AlembicPropertyWriter {
public:
    enum class Kind : std::uint8_t { scalar = 1, array = 2 };
    // Plain-old-data codes of the values; the byte size of one value is in pod_size().
    enum class Pod : std::uint8_t { int32 = 6, float32 = 10, float64 = 11 };

    AlembicPropertyWriter(std::string name, Kind kind, Pod pod, std::uint8_t extent,
                          std::string metadata, std::uint32_t time_sampling_index,
                          AlembicTimeSampling time_sampling);

    // Appends a sample of `points` elements of `extent` values each (a scalar has one).
    void set_sample(AlembicSampleStore& store, const void* values, std::size_t points);
    // Appends a sample equal to the previous one.
    void set_from_previous();

    std::uint32_t get_time_sampling_index() const { return time_sampling_index; }
    // Samples this property counts for its time sampling: 1 for a constant property.
    std::uint32_t sample_count_for_time_sampling() const;

    // Writes the group of stored samples and returns its entry.
    std::uint64_t write_group(OgawaWriter& writer) const;
    // Appends this property's header entry to its compound's header block.
    void append_header(std::vector<std::uint8_t>& out, AlembicMetadataTable& table) const;
    // Hash of the header and of every sample, for the parent compound's hash.
    Digest hash() const;

private:
    std::size_t pod_size() const;
    void store_slot(std::uint64_t data_entry);
    void chain_hash();

    std::string name;
    Kind kind;
    Pod pod;
    std::uint8_t extent;
    std::string metadata;
    std::uint32_t time_sampling_index;
    AlembicTimeSampling time_sampling;

    std::vector<std::uint64_t> stored;  // child entries of the property's group
    std::uint32_t next_sample = 0;
    std::uint32_t first_changed = 0;
    std::uint32_t last_changed = 0;
    bool scalar_like = true;   // every sample had exactly one element
    bool homogeneous = true;   // see set_sample
    std::uint64_t last_entry = 0;
    std::size_t last_bytes = 0;
    std::uint64_t last_points = 0;
    Digest last_digest{};
    Digest samples_hash{};
};

}  // namespace Vornu
