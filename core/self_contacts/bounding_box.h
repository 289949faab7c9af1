#pragma once
// The bounding box of a set of points and their largest distance from a point, in one
// parallel sweep: what the proximity grid plans its cells by, and what the candidate lists
// measure their drift with.
#include <algorithm>
#include <cmath>

#include "core/parallel.h"
#include "core/types.h"

namespace Vornu {

// The bounding box of point(k) over k < n, finite points only (low is above high when no
// point is finite), and the largest distance of a point from `from`, infinite when one is
// NaN: the drift is only a bound that decides which of two exact paths runs, and a NaN or
// infinite displacement, which the box passes over, must make every list unusable.
template <class Point>
double box_and_reach(int n, Point&& point, const Vector3& from, Vector3& low, Vector3& high) {
    double lx = HUGE_VAL, ly = HUGE_VAL, lz = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL, hz = -HUGE_VAL;
    // The largest square, then its root: the rounded root never decreases with its argument,
    // so this is the largest of the distances, one root in place of one a point.
    double largest2 = 0.0;
#pragma omp parallel for schedule(static) reduction(min : lx, ly, lz) reduction(max : hx, hy, hz, largest2) \
    if (n >= kMinParallelLoop)
    for (int k = 0; k < n; ++k) {
        const Vector3 p = point(k);
        const double d2 = (p - from).squaredNorm();
        largest2 = std::isnan(d2) ? HUGE_VAL : std::max(largest2, d2);
        if (!p.allFinite()) continue;
        lx = std::min(lx, p.x());
        ly = std::min(ly, p.y());
        lz = std::min(lz, p.z());
        hx = std::max(hx, p.x());
        hy = std::max(hy, p.y());
        hz = std::max(hz, p.z());
    }
    low = Vector3(lx, ly, lz);
    high = Vector3(hx, hy, hz);
    return std::sqrt(largest2);
}

template <class Point>
void finite_box(int n, Point&& point, Vector3& low, Vector3& high) {
    box_and_reach(n, point, Vector3::Zero(), low, high);
}

}  // namespace Vornu
