// Header entry of a sampled property, packed after its siblings in the compound's header
// block: a 32-bit info word, then counts whose width (1, 2 or 4 bytes) the info word
// announces, then the name and, when not in the metadata table, the metadata.
//   info bits 0-1 kind (scalar 1, array 2; an array whose samples all have one element adds
//   1), 2-3 count width, 4-7 pod, 8 time-sampling index follows, 9 first/last changed
//   follow, 10 homogeneous, 11 constant, 12-19 extent, 20-27 metadata index.
//
// Hashes: a sample contributes its digest (an array's mixed with its element count); the
// digests are chained with SpookyHash's short end, and the property hash covers the name,
// metadata, data type and time sampling followed by that chain.
#include "io/alembic/alembic_property_writer.h"

#include <algorithm>
#include <utility>

#include "io/alembic/alembic_metadata_table.h"
#include "io/alembic/alembic_sample_store.h"
#include "io/alembic/ogawa_writer.h"
#include "io/alembic/spooky_hash.h"

namespace Vornu {

namespace {

constexpr std::uint32_t has_time_sampling_bit = 0x100;
constexpr std::uint32_t has_first_last_bit = 0x200;
constexpr std::uint32_t homogeneous_bit = 0x400;
constexpr std::uint32_t constant_bit = 0x800;

// Counts are stored in 1, 2 or 4 bytes, chosen from the largest of them.
std::uint32_t count_width_code(std::size_t largest) {
    if (largest < 256) return 0;
    if (largest < 65536) return 1;
    return 2;
}

void push_count(std::vector<std::uint8_t>& out, std::uint32_t value, std::uint32_t width_code) {
    const int bytes = width_code == 0 ? 1 : width_code == 1 ? 2 : 4;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <typename T>
void push_value(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

AlembicPropertyWriter::AlembicPropertyWriter(std::string name, Kind kind, Pod pod,
                                             std::uint8_t extent, std::string metadata,
                                             std::uint32_t time_sampling_index,
                                             AlembicTimeSampling time_sampling)
    : name(std::move(name)),
      kind(kind),
      pod(pod),
      extent(extent),
      metadata(std::move(metadata)),
      time_sampling_index(time_sampling_index),
      time_sampling(time_sampling) {}

std::size_t AlembicPropertyWriter::pod_size() const {
    return pod == Pod::float64 ? 8 : 4;
}

void AlembicPropertyWriter::store_slot(std::uint64_t data_entry) {
    stored.push_back(data_entry);
    // Arrays of numbers carry an empty dimensions entry: readers derive the count from the
    // block size.
    if (kind == Kind::array) stored.push_back(OgawaWriter::empty_data);
}

void AlembicPropertyWriter::set_sample(AlembicSampleStore& store, const void* values,
                                       std::size_t points) {
    const std::size_t bytes = points * extent * pod_size();
    const Digest digest = murmur_hash3_x64_128(values, bytes);
    const bool changed = next_sample == 0 || bytes != last_bytes || digest != last_digest;
    if (changed) {
        // Unchanged samples since the last change are stored only once a later change makes
        // them part of the stored range.
        if (first_changed != 0) {
            for (std::uint32_t i = last_changed + 1; i < next_sample; ++i) store_slot(last_entry);
        }
        last_entry = store.store(digest, values, bytes);
        store_slot(last_entry);
        last_bytes = bytes;
        last_digest = digest;
        last_points = points;
        if (points != 1) scalar_like = false;
        // Archives written by the reference library mark an array as homogeneous only when
        // its element count equals its value count, so multi-component arrays never are
        // (scalars always are); readers ignore the flag and we write it the same way.
        if (kind == Kind::array && points * extent != points) homogeneous = false;
        if (first_changed == 0) first_changed = next_sample;
        last_changed = next_sample;
    }
    chain_hash();
    ++next_sample;
}

void AlembicPropertyWriter::set_from_previous() {
    chain_hash();
    ++next_sample;
}

void AlembicPropertyWriter::chain_hash() {
    Digest sample = last_digest;
    if (kind == Kind::array) {
        SpookyHash with_count;
        with_count.update(&last_points, sizeof(last_points));
        with_count.update(last_digest.data(), sizeof(Digest));
        sample = with_count.final();
    }
    if (next_sample == 0) {
        samples_hash = sample;
    } else {
        SpookyHash::short_end(samples_hash[0], samples_hash[1], sample[0], sample[1]);
    }
}

std::uint32_t AlembicPropertyWriter::sample_count_for_time_sampling() const {
    return (last_changed == 0 && next_sample > 0) ? 1 : next_sample;
}

std::uint64_t AlembicPropertyWriter::write_group(OgawaWriter& writer) const {
    return writer.add_group(stored);
}

void AlembicPropertyWriter::append_header(std::vector<std::uint8_t>& out,
                                          AlembicMetadataTable& table) const {
    const std::uint32_t width = count_width_code(std::max<std::size_t>(
        {metadata.size(), name.size(), next_sample, time_sampling_index}));
    const std::uint8_t metadata_index = table.index_of(metadata);
    const bool is_constant = first_changed == 0 && last_changed == 0;
    const bool has_first_last =
        !is_constant && (first_changed != 1 || last_changed != next_sample - 1);

    std::uint32_t info = static_cast<std::uint32_t>(kind) | (width << 2) |
                         (static_cast<std::uint32_t>(pod) << 4) |
                         (static_cast<std::uint32_t>(extent) << 12) |
                         (static_cast<std::uint32_t>(metadata_index) << 20);
    if (scalar_like) info |= 1;
    if (time_sampling_index != 0) info |= has_time_sampling_bit;
    if (has_first_last) info |= has_first_last_bit;
    if (homogeneous) info |= homogeneous_bit;
    if (is_constant) info |= constant_bit;

    push_value(out, info);
    push_count(out, next_sample, width);
    if (has_first_last) {
        push_count(out, first_changed, width);
        push_count(out, last_changed, width);
    }
    if (time_sampling_index != 0) push_count(out, time_sampling_index, width);
    push_count(out, static_cast<std::uint32_t>(name.size()), width);
    out.insert(out.end(), name.begin(), name.end());
    if (metadata_index == AlembicMetadataTable::inline_index) {
        push_count(out, static_cast<std::uint32_t>(metadata.size()), width);
        out.insert(out.end(), metadata.begin(), metadata.end());
    }
}

Digest AlembicPropertyWriter::hash() const {
    std::vector<std::uint8_t> header(name.begin(), name.end());
    header.insert(header.end(), metadata.begin(), metadata.end());
    header.push_back(static_cast<std::uint8_t>(pod));
    header.push_back(extent);
    // Tells a scalar from an array with no samples.
    if (kind == Kind::scalar) header.push_back(0);
    push_value(header, time_sampling.time_per_cycle);
    push_value(header, std::uint32_t{1});  // stored times of a uniform sampling
    push_value(header, time_sampling.start_time);

    SpookyHash hash;
    hash.update(header.data(), header.size());
    if (next_sample > 0) hash.update(samples_hash.data(), sizeof(Digest));
    return hash.final();
}

}  // namespace Vornu
