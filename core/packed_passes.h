#pragma once
// The distance and bending rows of one colour group projected on the packed bodies. Rows of
// a group share no particle, so several can be projected side by side: where the processor
// has 256-bit vector units, four rows at a time, each lane doing the scalar projection's
// operations in its order (no fused multiply-add; atan2 is the library's, lane by lane), so
// every result is the same to the bit. The rows left over after the last whole four, a
// four holding a bending row that repeats a particle, and every row on other processors
// take the scalar projections themselves.
#include <cstddef>

#include "core/constraints/bending.h"
#include "core/body.h"
#include "core/constraints/distance.h"

namespace Vornu {

// How one pass over a group's rows runs.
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

void project_rows(DistanceRow* rows, int count, double h, Body* bodies, RowPass pass);
void project_rows(BendingRow* rows, int count, double h, Body* bodies, RowPass pass);

// Bodies from which fetching ahead pays: 1 MiB of them, about half a core's second-level
// cache on the machines measured.
constexpr std::size_t kFetchAheadBodies = std::size_t{1} << 15;

}  // namespace Vornu
