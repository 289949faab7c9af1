#pragma once
// Three-component vector operations on plain double arrays (x, y, z in a row), for the inner
// loops that keep positions in flat arrays: the fold projections and the implicit step's
// elements. Each is written out per component so the compiler keeps the operation order.

namespace Vornu::vec3 {

inline double dot(const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

inline void cross(const double* u, const double* v, double* out) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

inline void difference(const double* u, const double* v, double* out) {
    out[0] = u[0] - v[0];
    out[1] = u[1] - v[1];
    out[2] = u[2] - v[2];
}

}  // namespace Vornu::vec3
