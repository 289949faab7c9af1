#pragma once
// The projection of one particle towards a point, shared by pins (a fixed point, rest
// length 0) and attachments (a point moving with a collider):
//   d = p - target,  C = |d| - rest_length,  grad C = d / |d|
//   dlambda = (-C - alpha lambda) / (w + alpha),  p += (d / |d|) (dlambda w)
// Skipped when the particle sits on the target, and when the particle is immovable and
// held stiffly (w + alpha below 1e-12).
#include "core/particle.h"
#include "core/thresholds.h"
#include "core/types.h"
#include "core/constraints/xpbd_step.h"

namespace Vornu {

inline void project_to_point(Particle& p, const Vector3& target, double rest_length, double alpha, double& lambda) {
    const Vector3 d = p.get_position() - target;
    const double length = d.norm();
    if (length < degenerate::kCoincident) return;
    const double w = p.get_inverse_mass();
    if (!step_is_defined(alpha)) return;
    if (w + alpha < degenerate::kSmallestPointDenominator) return;

    const double dlambda = xpbd_multiplier_step(lambda, length - rest_length, alpha, w + alpha);
    p.set_position(p.get_position() + (d / length) * (dlambda * w));
}

}  // namespace Vornu
