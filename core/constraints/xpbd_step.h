#pragma once
// The XPBD step every constraint kind takes. With C the constraint's value, grad_i C its
// gradient at particle i and w_i that particle's inverse mass:
//   alpha = compliance / dt^2
//   dlambda = (-C - alpha lambda) / (sum_i w_i |grad_i C|^2 + alpha),  lambda += dlambda
//   x_i += w_i dlambda grad_i C
// Each kind forms the denominator itself, summing its terms in its own order, and moves its
// particles; the multiplier update is here, once.
#include <cmath>

namespace Vornu {

// alpha = compliance / dt^2. A stiff constraint (compliance 0) stays stiff at any substep
// length: at dt = 0 the quotient would be 0 / 0 and poison every position it touches. A
// compliant one at dt = 0 gets an infinite alpha, which every kind treats as "no
// correction" and skips (see step_is_defined).
inline double xpbd_alpha(double compliance, double dt) { return compliance == 0.0 ? 0.0 : compliance / (dt * dt); }

// False for the infinite alpha of a compliant constraint at a substep of 0.
inline bool step_is_defined(double alpha) { return std::isfinite(alpha); }

// dlambda = (-C - alpha lambda) / denominator; lambda += dlambda. Returns dlambda.
inline double xpbd_multiplier_step(double& lambda, double constraint, double alpha, double denominator) {
    const double dlambda = (-constraint - alpha * lambda) / denominator;
    lambda += dlambda;
    return dlambda;
}

}  // namespace Vornu
