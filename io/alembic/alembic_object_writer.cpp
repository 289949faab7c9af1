// Layout of an object group: child 0 is the object's top compound (holding the schema
// compound and, last, the schema compound's header), then one group per child object, then
// a data block with the child objects' headers followed by two hashes: the top compound's
// properties and the children. A compound group holds its properties' groups and, last,
// their headers; an empty compound is an empty group.
//
// Hashes (SpookyHash, seeds 0) chain upwards: a compound hashes its properties' hashes,
// then its name and metadata; an object hashes its children's hashes, its properties hash,
// its metadata and its name. Metadata enters the table in the order the headers are
// written, so the table reads the same as in archives from the reference library.
#include "io/alembic/alembic_object_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "io/alembic/alembic_metadata_table.h"
#include "io/alembic/ogawa_writer.h"
#include "io/alembic/spooky_hash.h"

namespace Vornu {

namespace {

Digest hash_of(const std::vector<Digest>& digests) {
    SpookyHash hash;
    if (!digests.empty()) hash.update(digests.data(), digests.size() * sizeof(Digest));
    return hash.final();
}

template <typename T>
void push_value(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

AlembicObjectWriter::AlembicObjectWriter(std::string name, Schema schema)
    : name(std::move(name)), schema(std::move(schema)) {}

AlembicObjectWriter& AlembicObjectWriter::add_child(const std::string& child_name,
                                                     Schema child_schema) {
    if (child_name.empty()) throw std::runtime_error("Object not given a name, parent is: " + name);
    if (child_name.find('/') != std::string::npos) {
        throw std::runtime_error("Object has illegal name: " + child_name);
    }
    for (const auto& child : children) {
        if (child->name == child_name) {
            throw std::runtime_error("Already have an Object named: " + child_name);
        }
    }
    children.push_back(std::make_unique<AlembicObjectWriter>(child_name, std::move(child_schema)));
    return *children.back();
}

AlembicPropertyWriter& AlembicObjectWriter::add_property(AlembicPropertyWriter property) {
    properties.push_back(std::make_unique<AlembicPropertyWriter>(std::move(property)));
    return *properties.back();
}

void AlembicObjectWriter::collect_sample_counts(std::vector<std::uint32_t>& counts) const {
    for (const auto& property : properties) {
        const std::uint32_t index = property->get_time_sampling_index();
        if (counts.size() <= index) counts.resize(index + 1, 0);
        counts[index] = std::max(counts[index], property->sample_count_for_time_sampling());
    }
    for (const auto& child : children) child->collect_sample_counts(counts);
}

AlembicObjectWriter::CompoundWritten AlembicObjectWriter::write_schema(
    OgawaWriter& writer, AlembicMetadataTable& table) const {
    std::vector<std::uint64_t> entries;
    std::vector<std::uint8_t> headers;
    std::vector<Digest> hashes;
    for (const auto& property : properties) {
        entries.push_back(property->write_group(writer));
        property->append_header(headers, table);
        hashes.push_back(property->hash());
    }
    if (!headers.empty()) entries.push_back(writer.add_data(headers.data(), headers.size()));

    SpookyHash hash;
    if (!hashes.empty()) hash.update(hashes.data(), hashes.size() * sizeof(Digest));
    hash.update(schema.compound_name.data(), schema.compound_name.size());
    hash.update(schema.compound_metadata.data(), schema.compound_metadata.size());
    return {writer.add_group(entries), hash.final()};
}

// A compound's header entry: the info word (count width and metadata index only), the name
// length and name, and the metadata when it is not in the table.
std::vector<std::uint8_t> AlembicObjectWriter::schema_header(AlembicMetadataTable& table) const {
    const std::string& compound_name = schema.compound_name;
    const std::string& metadata = schema.compound_metadata;
    const std::size_t largest = std::max(compound_name.size(), metadata.size());
    const std::uint32_t width = largest < 256 ? 0 : largest < 65536 ? 1 : 2;
    const int count_bytes = width == 0 ? 1 : width == 1 ? 2 : 4;
    const std::uint8_t metadata_index = table.index_of(metadata);

    std::vector<std::uint8_t> header;
    push_value(header, (width << 2) | (std::uint32_t{metadata_index} << 20));
    auto push_count = [&](std::size_t count) {
        for (int i = 0; i < count_bytes; ++i) header.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    };
    push_count(compound_name.size());
    header.insert(header.end(), compound_name.begin(), compound_name.end());
    if (metadata_index == AlembicMetadataTable::inline_index) {
        push_count(metadata.size());
        header.insert(header.end(), metadata.begin(), metadata.end());
    }
    return header;
}

// An object header entry: 32-bit name length, name, metadata index byte, and the metadata
// with a 32-bit length when it is not in the table.
void AlembicObjectWriter::append_header(std::vector<std::uint8_t>& out,
                                        AlembicMetadataTable& table) const {
    const std::string& metadata = schema.object_metadata;
    push_value(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    const std::uint8_t metadata_index = table.index_of(metadata);
    out.push_back(metadata_index);
    if (metadata_index == AlembicMetadataTable::inline_index) {
        push_value(out, static_cast<std::uint32_t>(metadata.size()));
        out.insert(out.end(), metadata.begin(), metadata.end());
    }
}

AlembicObjectWriter::Written AlembicObjectWriter::write(OgawaWriter& writer,
                                                        AlembicMetadataTable& table) const {
    std::vector<std::uint64_t> entries(1, OgawaWriter::empty_group);  // top compound, below
    std::vector<Digest> child_hashes;
    for (const auto& child : children) {
        const Written written = child->write(writer, table);
        entries.push_back(written.group);
        child_hashes.push_back(written.hash);
    }

    std::vector<Digest> top_hashes;
    std::vector<std::uint64_t> top_entries;
    if (!schema.compound_name.empty()) {
        const CompoundWritten compound = write_schema(writer, table);
        top_entries.push_back(compound.group);
        top_hashes.push_back(compound.hash);
    }

    std::vector<std::uint8_t> headers;
    for (const auto& child : children) child->append_header(headers, table);
    const Digest properties_hash = hash_of(top_hashes);
    const Digest children_hash = children.empty() ? Digest{} : hash_of(child_hashes);
    push_value(headers, properties_hash);
    push_value(headers, children_hash);

    if (!schema.compound_name.empty()) {
        const std::vector<std::uint8_t> header = schema_header(table);
        top_entries.push_back(writer.add_data(header.data(), header.size()));
    }
    entries[0] = writer.add_group(top_entries);
    entries.push_back(writer.add_data(headers.data(), headers.size()));

    SpookyHash hash;
    if (!child_hashes.empty()) hash.update(child_hashes.data(), child_hashes.size() * sizeof(Digest));
    hash.update(properties_hash.data(), sizeof(Digest));
    hash.update(schema.object_metadata.data(), schema.object_metadata.size());
    hash.update(name.data(), name.size());
    return {writer.add_group(entries), hash.final()};
}

}  // namespace Vornu
