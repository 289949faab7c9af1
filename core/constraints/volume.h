#pragma once
// Keeps the volume enclosed by a closed triangle set at its value at construction.
//
//   Sigma = sum over triangles (a, b, c) of p_a . (p_b x p_c),  V = |Sigma / 6|
//   C = V / rest_volume - 1
//   g[a] += (p_b x p_c) / 6, g[b] += (p_c x p_a) / 6, g[c] += (p_a x p_b) / 6
//   grad C = sgn(Sigma) g / rest_volume   (sgn = +1 when Sigma >= 0)
//   S = alpha + sum_j w_j |grad_j C|^2,  dlambda = (-C - lambda alpha) / S
// Particles whose g has no component above 1e-12 in magnitude are not moved. A zero rest
// volume or denominator, or a non-finite correction, skips the projection.
#include <vector>

#include "core/constraints/constraint.h"
#include "core/particle.h"
#include "core/triangle.h"
#include "core/types.h"

namespace Vornu {

class VolumeConstraint : public Constraint {
public:
    VolumeConstraint(const std::vector<Triangle>& triangles, const std::vector<Particle>& particles,
                     double compliance);

    void solve(ParticleState& particles, double dt) override;
    std::vector<int> particle_ids() const override { return {}; }
    // solve() writes every corner of its triangles; the grouping must know them all.
    std::vector<int> written_particles() const override { return vertices; }

    double get_rest_volume() const { return rest_volume; }

private:
    double signed_sum(const std::vector<Particle>& particles) const;

    std::vector<Triangle> triangles;
    double rest_volume;
    std::vector<int> vertices;          // sorted distinct corners of the triangles
    std::vector<int> corner_slots;      // per triangle corner, its place in `vertices`
    std::vector<Vector3> gradient;      // scratch, one entry per vertex, reused across solves
};

}  // namespace Vornu
