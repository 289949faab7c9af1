/*
 * Hands out one-byte indices to metadata strings in first-request order and serializes them;
 * entries points at the map's keys, which stay in place because std::map nodes never move.
 */
#include "io/alembic/alembic_metadata_table.h"

namespace Vornu {

std::uint8_t AlembicMetadataTable::index_of(const std::string& metadata) {
    if (metadata.empty()) return 0;
    if (metadata.size() > max_length) return inline_index;
    const auto found = indices.find(metadata);
    if (found != indices.end()) return found->second;
    if (entries.size() == max_entries) return inline_index;
    // Numbering starts at 1, since 0 means empty metadata.
    const auto index = static_cast<std::uint8_t>(entries.size() + 1);
    entries.push_back(&indices.emplace(metadata, index).first->first);
    return index;
}

std::vector<std::uint8_t> AlembicMetadataTable::serialize() const {
    std::vector<std::uint8_t> bytes;
    for (const std::string* entry : entries) {
        // One length byte suffices because strings over 255 bytes never enter the table.
        bytes.push_back(static_cast<std::uint8_t>(entry->size()));
        bytes.insert(bytes.end(), entry->begin(), entry->end());
    }
    return bytes;
}

}  // namespace Vornu
