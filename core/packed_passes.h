#pragma once
// The distance and bending rows of one colour group projected on the packed bodies. Rows of
// a group share no particle, so several can be projected side by side: where the processor
// has 256-bit vector units, four rows at a time, each lane doing the scalar projection's
// operations in its order (no fused multiply-add; atan2 is the library's, lane by lane), so
// every result is the same to the bit. The rows left over after the last whole four, a
// four holding a bending row that repeats a particle, and every row on other processors
// take the scalar projections themselves.
#include "core/bending_constraint.h"
#include "core/body.h"
#include "core/distance_constraint.h"

namespace Vornu {

void project_distance_rows(DistanceRow* rows, int count, Body* bodies);
void project_bending_rows(BendingRow* rows, int count, double h, Body* bodies);

}  // namespace Vornu
