#pragma once
// What the constraint passes read and write of a particle, packed for them: the position
// and the inverse mass in one 32-byte block, so one aligned load brings a particle in. And
// how one pass over a range of rows on the packed bodies runs.
#include <cstddef>

namespace Vornu {

struct alignas(32) Body {
    double position[3];
    double inverse_mass;
};

struct RowPass {
    // The substep's first pass: each row's multiplier starts from 0, whatever it holds, so no
    // pass of its own over the rows has to reset them.
    bool first;
    // The vector passes ask for the bodies of the rows a few fours ahead of the ones they
    // project. A group's rows touch bodies all over the cloth, so once the bodies are more
    // than a core's caches keep between two groups, each row would otherwise wait for its
    // bodies to come from memory; below that, the requests are only extra work.
    bool fetch_ahead;
};

// Bodies from which fetching ahead pays: 1 MiB of them, about half a core's second-level
// cache on the machines measured.
constexpr std::size_t kFetchAheadBodies = std::size_t{1} << 15;

}  // namespace Vornu
