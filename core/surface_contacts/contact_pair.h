#pragma once
// The unit every surface-contact kernel works on: a pair of primitives, point against
// triangle or edge against edge, that may come within the activation distance.
//
// A pair names its four points by reference. A cloth vertex is its index (0, 1, ...); a
// collider point is -1 - its index in the colliders' point array (core/surface_contacts/
// collider_surfaces.h), so one int says both which array and where. The Newton solver owns
// the cloth vertices' degrees of freedom; collider points are given, and their rows of a
// pair's gradient and Hessian are simply not assembled.
//
// Slot order: PointTriangle (p, t0, t1, t2), EdgeEdge (a0, a1, b0, b1), PointPlane (p, o,
// o + u, o + v) with u, v an orthonormal pair spanning the plane. Every local gradient is
// 12 numbers (3 per slot, x y z) and every local Hessian 12 x 12 in that order.
#include <array>
#include <cstdint>
#include <limits>

#include "core/types.h"

namespace Vornu::surface {

inline int collider_point_ref(int index) { return -1 - index; }
inline bool is_cloth_point(int ref) { return ref >= 0; }
inline int cloth_vertex_of(int ref) { return ref; }
inline int collider_point_of(int ref) { return -1 - ref; }

// The positions behind the references: three doubles per point, x y z.
struct PointArrays {
    const double* cloth = nullptr;
    const double* collider = nullptr;

    Vector3 at(int ref) const {
        const double* p = ref >= 0 ? cloth + 3 * static_cast<std::ptrdiff_t>(ref)
                                   : collider + 3 * static_cast<std::ptrdiff_t>(-1 - ref);
        return Vector3(p[0], p[1], p[2]);
    }
};

enum class PairKind : std::uint8_t { PointTriangle, EdgeEdge, PointPlane };

struct ContactPair {
    std::array<int, 4> points{};
    PairKind kind = PairKind::PointTriangle;
    // The collider the pair meets (its index in the collider list), or -1 between cloth
    // surfaces: friction reads the coefficient by it.
    int collider = -1;
    // The surface lies this far out from the primitive (a sphere's or capsule's radius: the
    // primitive is its centre or axis); 0 for cloth and mesh surfaces and planes.
    double radius = 0.0;
    // EdgeEdge only: eps_x = 1e-3 |ea|^2 |eb|^2 at rest; while |ea x eb|^2 < eps_x the barrier
    // is mollified (core/surface_contacts/barrier.h). 0 for the other kinds.
    double mollifier_threshold = 0.0;
    // The most the pair's activation distance may be: between cloth surfaces, a share of the
    // primitives' distance at rest, so that a sheet at rest does not feel its own nearby
    // primitives; unbounded against colliders. The barrier acts within min(d^, this).
    double activation_limit = std::numeric_limits<double>::infinity();
};

// A pair's four positions, in slot order.
inline std::array<Vector3, 4> positions_of(const ContactPair& pair, const PointArrays& points) {
    return {points.at(pair.points[0]), points.at(pair.points[1]), points.at(pair.points[2]),
            points.at(pair.points[3])};
}

}  // namespace Vornu::surface
