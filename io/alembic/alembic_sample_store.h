#pragma once
// Writes sample values into the archive once per distinct value. A stored sample is one
// data block: its 16-byte MurmurHash3 digest, then the raw values. A value already written
// anywhere in the archive (same size and digest) is not written again; its block is
// referred to instead, which keeps a cloth at rest and repeated topology cheap.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "io/alembic/murmur_hash3.h"

namespace Vornu {

class OgawaWriter;

class AlembicSampleStore {
public:
    explicit AlembicSampleStore(OgawaWriter& writer) : writer(writer) {}

    // The data entry holding these bytes under this digest; no bytes give the empty entry.
    std::uint64_t store(const Digest& digest, const void* bytes, std::size_t size);

private:
    OgawaWriter& writer;
    std::map<std::pair<std::size_t, Digest>, std::uint64_t> written;
};

}  // namespace Vornu
