// Austin Appleby's public-domain MurmurHash3_x64_128: 16-byte blocks mixed into two lanes,
// a 0-15 byte tail, then the length and the 64-bit finaliser. Words are read with memcpy so
// unaligned input is fine; the host is little-endian (checked by the archive writer).
#include "io/alembic/murmur_hash3.h"

#include <cstring>

namespace Vornu {

namespace {

constexpr std::uint64_t c1 = 0x87c37b91114253d5ull;
constexpr std::uint64_t c2 = 0x4cf5ad432745937full;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t fmix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

std::uint64_t mix_k1(std::uint64_t k1) { return rotl(k1 * c1, 31) * c2; }
std::uint64_t mix_k2(std::uint64_t k2) { return rotl(k2 * c2, 33) * c1; }

// Little-endian value of up to eight tail bytes.
std::uint64_t tail_word(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t(bytes[i]) << (8 * i);
    return word;
}

}  // namespace

Digest murmur_hash3_x64_128(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t blocks = length / 16;
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;

    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t k[2];
        std::memcpy(k, bytes + 16 * i, 16);
        h1 ^= mix_k1(k[0]);
        h1 = rotl(h1, 27) + h2;
        h1 = h1 * 5 + 0x52dce729;
        h2 ^= mix_k2(k[1]);
        h2 = rotl(h2, 31) + h1;
        h2 = h2 * 5 + 0x38495ab5;
    }

    const unsigned char* tail = bytes + 16 * blocks;
    const std::size_t rest = length & 15;
    if (rest > 8) h2 ^= mix_k2(tail_word(tail + 8, rest - 8));
    if (rest > 0) h1 ^= mix_k1(tail_word(tail, rest < 8 ? rest : 8));

    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = fmix(h1);
    h2 = fmix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

}  // namespace Vornu
