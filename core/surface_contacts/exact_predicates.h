#pragma once
// Orientation tests whose sign is exact for the given doubles, so that an intersection test
// built on them never answers by rounding (Shewchuk 1997, adaptive precision arithmetic).
//
// Each test first evaluates its determinant in floating point and returns that sign when
// the value exceeds a bound on the rounding error (a multiple of the permanent, the same
// sum with every term's absolute value): the common, fast case. Otherwise it evaluates the
// determinant again as a floating-point expansion, a sum of non-overlapping doubles that
// represents the value exactly, and reads the sign of its largest component.
//
// Expansions rest on two error-free transformations: a + b = x + y exactly, with x = fl(a + b)
// (two_sum), and a b = x + y exactly, with x = fl(a b) (two_product, by Dekker's splitting:
// no fused multiply-add, which the build forbids anyway). Exact while nothing overflows or
// underflows: for coordinates between about 1e-90 and 1e90 in size, differences included.
#include "core/types.h"

namespace Vornu::surface::exact {

// Sign (-1, 0, +1) of det [b - a; c - a] in the plane of axes (i, j): positive when a, b, c
// turn counter-clockwise.
int orient2d(const Vector3& a, const Vector3& b, const Vector3& c, int i, int j);
// Sign of det [a - d; b - d; c - d]: positive when d lies below the plane of a, b, c, seen
// with a, b, c counter-clockwise (the sign of (b - a) x (c - a) . (a - d)).
int orient3d(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);

}  // namespace Vornu::surface::exact
