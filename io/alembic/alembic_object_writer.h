#pragma once
// An object of the archive's hierarchy: its name and metadata, its schema (a compound
// property holding the schema's sampled properties) and its child objects. Objects only
// collect; the file is written bottom-up when the archive is closed, since an object's
// group must list its children's final offsets and its headers carry their hashes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/alembic/alembic_property_writer.h"
#include "io/alembic/murmur_hash3.h"

namespace Vornu {

class AlembicMetadataTable;
class OgawaWriter;

class AlembicObjectWriter {
public:
    // A schema as objects declare it: the compound's name and the two metadata strings.
    struct Schema {
        std::string compound_name;  // empty: the object has no schema
        std::string compound_metadata;
        std::string object_metadata;
    };

    // What writing an object gives its parent.
    struct Written {
        std::uint64_t group;
        Digest hash;
    };

    AlembicObjectWriter(std::string name, Schema schema);

    // Adds a child object; throws std::runtime_error for a name that is empty, contains
    // '/' or is already taken by a sibling.
    AlembicObjectWriter& add_child(const std::string& child_name, Schema child_schema);
    // Adds a property to the schema compound, after the existing ones.
    AlembicPropertyWriter& add_property(AlembicPropertyWriter property);

    // Largest sample count per time sampling index over this subtree (grows `counts`).
    void collect_sample_counts(std::vector<std::uint32_t>& counts) const;

    // Writes this subtree; the header block lists the children and ends with the hashes.
    Written write(OgawaWriter& writer, AlembicMetadataTable& table) const;

private:
    struct CompoundWritten {
        std::uint64_t group;
        Digest hash;
    };

    CompoundWritten write_schema(OgawaWriter& writer, AlembicMetadataTable& table) const;
    void append_header(std::vector<std::uint8_t>& out, AlembicMetadataTable& table) const;
    std::vector<std::uint8_t> schema_header(AlembicMetadataTable& table) const;

    std::string name;
    Schema schema;
    std::vector<std::unique_ptr<AlembicPropertyWriter>> properties;
    std::vector<std::unique_ptr<AlembicObjectWriter>> children;
};

}  // namespace Vornu
