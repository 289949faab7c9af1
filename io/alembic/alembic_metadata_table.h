#pragma once
// The archive's table of short metadata strings. Headers of objects and properties refer
// to a string by a one-byte index instead of repeating it: 0 is empty metadata, 1-254 are
// table entries numbered in the order they were first asked for, and 255 means the string
// is written inline (too long for the table, or the table is full).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vornu {

class AlembicMetadataTable {
public:
    static constexpr std::uint8_t inline_index = 255;

    // The index a header should store for this serialized metadata, entering it if new.
    std::uint8_t index_of(const std::string& metadata);

    // The table as stored in the archive: each entry as a length byte and its bytes.
    std::vector<std::uint8_t> serialize() const;

private:
    static constexpr std::size_t max_entries = 254;
    static constexpr std::size_t max_length = 255;

    std::map<std::string, std::uint8_t> indices;
    std::vector<const std::string*> entries;  // keys of indices, in index order
};

}  // namespace Vornu
