#pragma once
// Pressure drag on triangles moving relative to a gusting wind.
//
// Per call: elapsed += dt, gust g = 0.5 sin(5 elapsed) + 1.5 in [1, 2], wind W = wind g.
// Per face (a, b, c): u = (v_a + v_b + v_c) / 3 - W with v = (x - x_old) / dt, s = |u|;
//   k = (x_b - x_a) x (x_c - x_a), A = |k| / 2, n = k / |k|,
//   F = n ((n . u) / s) (rho (-0.5) s^2 A) = -0.5 rho A s (n . u) n,
// a third of F on each corner. Purely normal: it opposes the face's normal motion relative
// to the wind, and the sign of n cancels. Skipped when dt < 1e-6 (elapsed unchanged), and
// per face when s < 1e-4 or A < 1e-6.
#include <cstddef>
#include <vector>

#include "core/force.h"
#include "core/particle.h"
#include "core/types.h"
#include "scene/aero_face.h"

namespace Vornu {

class AerodynamicForce : public Force {
public:
    // std::invalid_argument for a wind component or an air density out of range
    // (scene/value_ranges.h).
    AerodynamicForce(const std::vector<AeroFace>& faces, const Vector3& wind_velocity, double air_density);

    // std::out_of_range naming the index when a face names a particle the solver lacks;
    // thrown before any particle is touched.
    void apply(ParticleState& particles, double dt) override;

private:
    void check_faces(std::size_t particle_count);
    void build_corner_lists();
    void compute_face_shares(const std::vector<Particle>& particles, double dt, const Vector3& wind);
    void gather_face_shares(std::vector<Particle>& particles) const;

    std::vector<AeroFace> faces;
    Vector3 wind_velocity;
    double air_density;
    double elapsed = 0.0;
    // The faces never change, so one check per particle count is enough.
    bool faces_checked = false;
    std::size_t checked_particle_count = 0;
    // Per particle, the faces it is a corner of, in ascending face order (a face that names
    // a particle twice is listed twice): particle p's faces are
    // corner_faces[corner_start[p] .. corner_start[p + 1]).
    std::vector<int> corner_start;
    std::vector<int> corner_faces;
    // Per face, the share of its force that each corner receives, and whether it acts at all.
    std::vector<Vector3> face_share;
    std::vector<char> face_acts;
};

}  // namespace Vornu
