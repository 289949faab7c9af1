#pragma once
// The header fields of a state snapshot, for listing snapshots without loading them.
#include <cstdint>

namespace Vornu {

struct StateInfo {
    std::uint8_t version = 0;
    std::int32_t frame = 0;
    double timestamp = 0.0;
    std::uint32_t particle_count = 0;
};

}  // namespace Vornu
