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
    : name_(std::move(name)),
      kind_(kind),
      pod_(pod),
      extent_(extent),
      metadata_(std::move(metadata)),
      time_sampling_index_(time_sampling_index),
      time_sampling_(time_sampling) {}

std::size_t AlembicPropertyWriter::pod_size() const {
    return pod_ == Pod::float64 ? 8 : 4;
}

void AlembicPropertyWriter::store_slot(std::uint64_t data_entry) {
    stored_.push_back(data_entry);
    // Arrays of numbers carry an empty dimensions entry: readers derive the count from the
    // block size.
    if (kind_ == Kind::array) stored_.push_back(OgawaWriter::empty_data);
}

void AlembicPropertyWriter::set_sample(AlembicSampleStore& store, const void* values,
                                       std::size_t points) {
    const std::size_t bytes = points * extent_ * pod_size();
    const Digest digest = murmur_hash3_x64_128(values, bytes);
    const bool changed = next_sample_ == 0 || bytes != last_bytes_ || digest != last_digest_;
    if (changed) {
        // Unchanged samples since the last change are stored only once a later change makes
        // them part of the stored range.
        if (first_changed_ != 0) {
            for (std::uint32_t i = last_changed_ + 1; i < next_sample_; ++i) store_slot(last_entry_);
        }
        last_entry_ = store.store(digest, values, bytes);
        store_slot(last_entry_);
        last_bytes_ = bytes;
        last_digest_ = digest;
        last_points_ = points;
        if (points != 1) scalar_like_ = false;
        // Archives written by the reference library mark an array as homogeneous only when
        // its element count equals its value count, so multi-component arrays never are
        // (scalars always are); readers ignore the flag and we write it the same way.
        if (kind_ == Kind::array && points * extent_ != points) homogeneous_ = false;
        if (first_changed_ == 0) first_changed_ = next_sample_;
        last_changed_ = next_sample_;
    }
    chain_hash();
    ++next_sample_;
}

void AlembicPropertyWriter::set_from_previous() {
    chain_hash();
    ++next_sample_;
}

void AlembicPropertyWriter::chain_hash() {
    Digest sample = last_digest_;
    if (kind_ == Kind::array) {
        SpookyHash with_count;
        with_count.update(&last_points_, sizeof(last_points_));
        with_count.update(last_digest_.data(), sizeof(Digest));
        sample = with_count.final();
    }
    if (next_sample_ == 0) {
        samples_hash_ = sample;
    } else {
        SpookyHash::short_end(samples_hash_[0], samples_hash_[1], sample[0], sample[1]);
    }
}

std::uint32_t AlembicPropertyWriter::sample_count_for_time_sampling() const {
    return (last_changed_ == 0 && next_sample_ > 0) ? 1 : next_sample_;
}

std::uint64_t AlembicPropertyWriter::write_group(OgawaWriter& writer) const {
    return writer.add_group(stored_);
}

void AlembicPropertyWriter::append_header(std::vector<std::uint8_t>& out,
                                          AlembicMetadataTable& table) const {
    const std::uint32_t width = count_width_code(std::max<std::size_t>(
        {metadata_.size(), name_.size(), next_sample_, time_sampling_index_}));
    const std::uint8_t metadata_index = table.index_of(metadata_);
    const bool is_constant = first_changed_ == 0 && last_changed_ == 0;
    const bool has_first_last =
        !is_constant && (first_changed_ != 1 || last_changed_ != next_sample_ - 1);

    std::uint32_t info = static_cast<std::uint32_t>(kind_) | (width << 2) |
                         (static_cast<std::uint32_t>(pod_) << 4) |
                         (static_cast<std::uint32_t>(extent_) << 12) |
                         (static_cast<std::uint32_t>(metadata_index) << 20);
    if (scalar_like_) info |= 1;
    if (time_sampling_index_ != 0) info |= has_time_sampling_bit;
    if (has_first_last) info |= has_first_last_bit;
    if (homogeneous_) info |= homogeneous_bit;
    if (is_constant) info |= constant_bit;

    push_value(out, info);
    push_count(out, next_sample_, width);
    if (has_first_last) {
        push_count(out, first_changed_, width);
        push_count(out, last_changed_, width);
    }
    if (time_sampling_index_ != 0) push_count(out, time_sampling_index_, width);
    push_count(out, static_cast<std::uint32_t>(name_.size()), width);
    out.insert(out.end(), name_.begin(), name_.end());
    if (metadata_index == AlembicMetadataTable::inline_index) {
        push_count(out, static_cast<std::uint32_t>(metadata_.size()), width);
        out.insert(out.end(), metadata_.begin(), metadata_.end());
    }
}

Digest AlembicPropertyWriter::hash() const {
    std::vector<std::uint8_t> header(name_.begin(), name_.end());
    header.insert(header.end(), metadata_.begin(), metadata_.end());
    header.push_back(static_cast<std::uint8_t>(pod_));
    header.push_back(extent_);
    // Tells a scalar from an array with no samples.
    if (kind_ == Kind::scalar) header.push_back(0);
    push_value(header, time_sampling_.time_per_cycle);
    push_value(header, std::uint32_t{1});  // stored times of a uniform sampling
    push_value(header, time_sampling_.start_time);

    SpookyHash hash;
    hash.update(header.data(), header.size());
    if (next_sample_ > 0) hash.update(samples_hash_.data(), sizeof(Digest));
    return hash.final();
}

}  // namespace Vornu
