// SpookyHash V2. Messages shorter than two 96-byte blocks use the short hash (four lanes,
// 32 bytes a round); longer ones run the twelve-lane mix over whole 96-byte blocks and end
// with the last partial block, zero-padded, its length in the final byte. Words are read
// little-endian through memcpy, so the input needs no alignment.
#include "io/alembic/spooky_hash.h"

#include <cstring>

namespace Vornu {

namespace {

// Used only as a mixing constant: it fills every third lane of a fresh state and stands in for
// data when short_hash has no tail bytes.
constexpr std::uint64_t spooky_constant = 0xdeadbeefdeadbeefull;

// Rotates left by k; k must lie in 1..63, as a shift by 64 is undefined, and every caller passes a
// constant in that range.
std::uint64_t rot(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// index counts words, not bytes: word(p, 2) is bytes 16 to 23 of p, so the caller must have 8 *
// (index + 1) bytes there.
std::uint64_t word(const unsigned char* bytes, std::size_t index) {
    std::uint64_t value;
    std::memcpy(&value, bytes + 8 * index, 8);
    return value;
}

// Little-endian value of count bytes (count < 8).
std::uint64_t partial_word(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t(bytes[i]) << (8 * i);
    return value;
}

// Each line rotates one lane, adds another lane into it and xors the result into a third;
// short_hash calls it after each pair of words it adds to c and d.
void short_mix(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t& h3) {
    h2 = rot(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rot(h1, 36); h1 += h2; h3 ^= h1;
}

// One round of the final twelve-lane mixing; three rounds end a long message.
void end_partial(std::array<std::uint64_t, 12>& h) {
    static constexpr int shifts[12] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
    for (int i = 0; i < 12; ++i) {
        h[(i + 11) % 12] += h[(i + 1) % 12];
        h[(i + 2) % 12] ^= h[(i + 11) % 12];
        h[(i + 1) % 12] = rot(h[(i + 1) % 12], shifts[i]);
    }
}

}  // namespace

// The seeds stay in the first two words until the first mix, when update() spreads them over all
// twelve lanes; final() passes them straight to short_hash for short messages.
SpookyHash::SpookyHash(std::uint64_t seed1, std::uint64_t seed2) {
    state[0] = seed1;
    state[1] = seed2;
}

void SpookyHash::short_end(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2,
                           std::uint64_t& h3) {
    h3 ^= h2; h2 = rot(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rot(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 63); h1 += h0;
}

// Example, length 40: one 32-byte round leaves remainder 8, so c takes bytes 32 to 39 and d only
// 40 << 56. Length 20: no full round, the 16-byte step takes bytes 0 to 15, and c takes bytes 16
// to 19.
Digest SpookyHash::short_hash(const unsigned char* message, std::size_t length,
                              std::uint64_t seed1, std::uint64_t seed2) {
    std::uint64_t a = seed1;
    std::uint64_t b = seed2;
    std::uint64_t c = spooky_constant;
    std::uint64_t d = spooky_constant;
    const unsigned char* p = message;
    std::size_t remainder = length % 32;

    if (length > 15) {
        for (const unsigned char* end = message + (length / 32) * 32; p < end; p += 32) {
            c += word(p, 0);
            d += word(p, 1);
            short_mix(a, b, c, d);
            a += word(p, 2);
            b += word(p, 3);
        }
        if (remainder >= 16) {
            c += word(p, 0);
            d += word(p, 1);
            short_mix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0-15 bytes fill c then d from the low byte up; the length tops d.
    d += std::uint64_t(length) << 56;
    if (remainder == 0) {
        c += spooky_constant;
        d += spooky_constant;
    } else if (remainder >= 8) {
        c += word(p, 0);
        d += partial_word(p + 8, remainder - 8);
    } else {
        c += partial_word(p, remainder);
    }
    short_end(a, b, c, d);
    return {a, b};
}

// Absorbs one 96-byte block, word i into lane i, each step also stirring other lanes of the
// running state.
void SpookyHash::mix(const unsigned char* block, State& s) {
    static constexpr int shifts[12] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
    for (int i = 0; i < 12; ++i) {
        s[i] += word(block, i);
        s[(i + 2) % 12] ^= s[(i + 10) % 12];
        s[(i + 11) % 12] ^= s[i];
        s[i] = rot(s[i], shifts[i]);
        s[(i + 11) % 12] += s[(i + 1) % 12];
    }
}

// Adds the zero-padded last block without a mix step, then runs three rounds of end_partial;
// final() takes lanes 0 and 1 as the digest.
void SpookyHash::end(const unsigned char* block, State& s) {
    for (int i = 0; i < 12; ++i) s[i] += word(block, i);
    end_partial(s);
    end_partial(s);
    end_partial(s);
}

// After every call fewer than 192 bytes wait in buffer, and after a call that mixes fewer than 96.
// Example: 100 buffered and 150 more: the first 92 complete the buffer's two blocks, which are
// mixed, and the last 58 stay buffered.
void SpookyHash::update(const void* message, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(message);
    const std::size_t pending = length + buffered;

    // Too short for a full mix: keep it for later.
    if (pending < buffer_bytes) {
        std::memcpy(buffer.data() + buffered, bytes, length);
        total_length += length;
        buffered = pending;
        return;
    }

    State s;
    // No block has been mixed yet exactly while total_length is under 192; the seeds then fill the
    // lanes in triples of seed1, seed2, constant.
    if (total_length < buffer_bytes) {
        for (std::size_t i = 0; i < state_words; i += 3) {
            s[i] = state[0];
            s[i + 1] = state[1];
            s[i + 2] = spooky_constant;
        }
    } else {
        s = state;
    }
    total_length += length;

    if (buffered > 0) {
        const std::size_t prefix = buffer_bytes - buffered;
        std::memcpy(buffer.data() + buffered, bytes, prefix);
        mix(buffer.data(), s);
        mix(buffer.data() + block_bytes, s);
        bytes += prefix;
        length -= prefix;
    }

    const std::size_t whole = (length / block_bytes) * block_bytes;
    for (std::size_t offset = 0; offset < whole; offset += block_bytes) mix(bytes + offset, s);

    buffered = length - whole;
    std::memcpy(buffer.data(), bytes + whole, buffered);
    // state changes only here, after all mixing, so final() on a const object always sees a whole
    // number of mixed blocks.
    state = s;
}

Digest SpookyHash::final() const {
    // Fewer than 192 bytes in all means every byte is still in buffer, so the short hash applies.
    if (total_length < buffer_bytes) {
        return short_hash(buffer.data(), total_length, state[0], state[1]);
    }

    State s = state;
    std::array<unsigned char, buffer_bytes> last = buffer;
    unsigned char* block = last.data();
    std::size_t remainder = buffered;
    // Short updates after a mix can leave up to 191 bytes; the first full block of them is mixed
    // here.
    if (remainder >= block_bytes) {
        mix(block, s);
        block += block_bytes;
        remainder -= block_bytes;
    }
    std::memset(block + remainder, 0, block_bytes - remainder);
    // The tail length, under 96, takes the block's last byte, so tails that differ only in
    // trailing zeros still hash differently.
    block[block_bytes - 1] = static_cast<unsigned char>(remainder);
    end(block, s);
    return {s[0], s[1]};
}

}  // namespace Vornu
