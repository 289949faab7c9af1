#pragma once
// Bob Jenkins' SpookyHash V2 (public domain), the 128-bit hash that archives store for every
// property and object so readers can compare subtrees without reading their samples. It is
// streamed: update() takes the message in pieces and final() may be called at any point
// without ending the stream, as the archive layout chains hashes that way.
#include <array>
#include <cstddef>
#include <cstdint>

#include "io/alembic/murmur_hash3.h"

namespace Vornu {

class SpookyHash {
public:
    explicit SpookyHash(std::uint64_t seed1 = 0, std::uint64_t seed2 = 0);

    void update(const void* message, std::size_t length);
    Digest final() const;

    // Mixes four words so that h0, h1 depend on all of them; used to chain sample digests.
    static void short_end(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2,
                          std::uint64_t& h3);

private:
    static constexpr std::size_t state_words = 12;
    static constexpr std::size_t block_bytes = state_words * 8;
    static constexpr std::size_t buffer_bytes = 2 * block_bytes;

    using State = std::array<std::uint64_t, state_words>;

    static Digest short_hash(const unsigned char* message, std::size_t length,
                             std::uint64_t seed1, std::uint64_t seed2);
    static void mix(const unsigned char* block, State& s);
    static void end(const unsigned char* block, State& s);

    std::array<unsigned char, buffer_bytes> buffer{};  // bytes not yet mixed
    State state{};
    std::size_t total_length = 0;  // bytes seen so far
    std::size_t buffered = 0;      // bytes waiting in buffer
};

}  // namespace Vornu
