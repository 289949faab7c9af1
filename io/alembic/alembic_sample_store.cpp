/*
 * Deduplicates sample blocks by size and digest, so a value written twice gets back the entry of
 * its first block.
 */
#include "io/alembic/alembic_sample_store.h"

#include "io/alembic/ogawa_writer.h"

namespace Vornu {

std::uint64_t AlembicSampleStore::store(const Digest& digest, const void* bytes,
                                        std::size_t size) {
    // Empty samples write no block and share the empty entry.
    if (size == 0) return OgawaWriter::empty_data;
    const auto key = std::make_pair(size, digest);
    const auto found = written.find(key);
    if (found != written.end()) return found->second;
    const std::uint64_t entry = writer.add_data(digest.data(), sizeof(Digest), bytes, size);
    written.emplace(key, entry);
    return entry;
}

}  // namespace Vornu
