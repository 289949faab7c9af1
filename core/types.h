#pragma once
// Shared math types of the engine: double 3-vectors, 4-vectors and quaternions stored
// (x, y, z, w). Rotations are applied as stored, without normalising the quaternion.
#include <Eigen/Core>
#include <Eigen/Geometry>

namespace Vornu {

using Vector3 = Eigen::Vector3d;
using Vector4 = Eigen::Vector4d;
using Quaternion = Eigen::Quaterniond;  // coefficients stored x, y, z, w

// u + w t + v x t with t = 2 (v x u): the rotation by a unit quaternion, applied to
// whatever quaternion is stored (no normalisation).
inline Vector3 rotate(const Quaternion& q, const Vector3& u) {
    const Vector3 v = q.vec();
    const Vector3 t = 2.0 * v.cross(u);
    return u + q.w() * t + v.cross(t);
}

inline Quaternion quaternion_from_xyzw(const Vector4& c) { return Quaternion(c[3], c[0], c[1], c[2]); }
inline Vector4 xyzw_from_quaternion(const Quaternion& q) { return q.coeffs(); }
inline Quaternion identity_rotation() { return Quaternion(1.0, 0.0, 0.0, 0.0); }

}  // namespace Vornu
