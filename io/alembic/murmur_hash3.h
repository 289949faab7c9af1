#pragma once
// MurmurHash3, x64 128-bit variant, seed 0: the key digest stored in front of every sample
// of an archive. Identical samples have identical digests, which is how the archive writer
// shares one data block between them and how readers recognise repeated samples.
#include <array>
#include <cstddef>
#include <cstdint>

namespace Vornu {

// Two little-endian 64-bit words, in the order they are stored in the file.
using Digest = std::array<std::uint64_t, 2>;

Digest murmur_hash3_x64_128(const void* data, std::size_t length);

}  // namespace Vornu
