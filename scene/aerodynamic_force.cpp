// Aerodynamic faces in two parallel loops. The first computes every face's force on its own;
// the second walks the particles and adds to each the shares of its faces in ascending face
// order. Every particle is written by one thread and receives its contributions in the order
// a single thread would add them face by face, so the result is the same bits on any number
// of threads. The face indices are checked on the calling thread before the loops: nothing
// may throw inside a parallel region.
#include "scene/aerodynamic_force.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/parallel.h"
#include "core/particle_state.h"
#include "scene/value_ranges.h"

namespace Vornu {

namespace {
constexpr double kMinimumStep = 1e-6;
constexpr double kMinimumRelativeSpeed = 1e-4;
constexpr double kMinimumArea = 1e-6;
}  // namespace

AerodynamicForce::AerodynamicForce(const std::vector<AeroFace>& faces, const Vector3& wind_velocity,
                                   double air_density)
    : faces(faces), wind_velocity(wind_velocity), air_density(air_density) {
    check_point("wind_velocity", wind_velocity, value_ranges::kWind);
    check_value("air_density", air_density, value_ranges::kAirDensity);
}

void AerodynamicForce::check_faces(std::size_t particle_count) {
    if (faces_checked && checked_particle_count == particle_count) return;
    for (const AeroFace& face : faces) {
        for (int corner : {face.a, face.b, face.c}) {
            if (corner < 0 || static_cast<std::size_t>(corner) >= particle_count) {
                throw std::out_of_range("aerodynamic face index " + std::to_string(corner) +
                                        " is out of range (the solver has " + std::to_string(particle_count) +
                                        " particles)");
            }
        }
    }
    faces_checked = true;
    checked_particle_count = particle_count;
}

// A counting sort of the corners by particle; filling in face order keeps each particle's
// list ascending. Built once, after the first check: it depends on the faces alone.
void AerodynamicForce::build_corner_lists() {
    int highest = -1;
    for (const AeroFace& face : faces) highest = std::max({highest, face.a, face.b, face.c});
    corner_start.assign(static_cast<std::size_t>(highest) + 2, 0);
    for (const AeroFace& face : faces) {
        for (int corner : {face.a, face.b, face.c}) ++corner_start[corner + 1];
    }
    for (std::size_t p = 1; p < corner_start.size(); ++p) corner_start[p] += corner_start[p - 1];
    corner_faces.resize(3 * faces.size());
    std::vector<int> next(corner_start.begin(), corner_start.end() - 1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int corner : {faces[f].a, faces[f].b, faces[f].c}) corner_faces[next[corner]++] = static_cast<int>(f);
    }
    face_share.resize(faces.size());
    face_acts.resize(faces.size());
}

void AerodynamicForce::compute_face_shares(const std::vector<Particle>& particles, double dt, const Vector3& wind) {
    const int count = static_cast<int>(faces.size());
#pragma omp parallel for schedule(static) if (count >= kMinParallelLoop)
    for (int f = 0; f < count; ++f) {
        const Particle& pa = particles[faces[f].a];
        const Particle& pb = particles[faces[f].b];
        const Particle& pc = particles[faces[f].c];
        const Vector3 va = (pa.get_position() - pa.get_old_position()) / dt;
        const Vector3 vb = (pb.get_position() - pb.get_old_position()) / dt;
        const Vector3 vc = (pc.get_position() - pc.get_old_position()) / dt;
        const Vector3 u = (va + vb + vc) / 3.0 - wind;
        const double s = u.norm();
        const Vector3 k = (pb.get_position() - pa.get_position()).cross(pc.get_position() - pa.get_position());
        const double area = k.norm() / 2.0;
        // A skipped face adds nothing at all: adding a zero would still turn a -0 into +0.
        // (A NaN speed or area is not below the thresholds, so such a face acts.)
        face_acts[f] = !(s < kMinimumRelativeSpeed) && !(area < kMinimumArea);
        if (!face_acts[f]) continue;

        const Vector3 n = k / k.norm();
        // Scaled in two evaluated steps, in the order of the formula above (s^2 is one factor).
        const Vector3 along_normal = n * (n.dot(u) / s);
        const Vector3 force = along_normal * (air_density * (-0.5) * (s * s) * area);
        face_share[f] = force / 3.0;
    }
}

void AerodynamicForce::gather_face_shares(std::vector<Particle>& particles) const {
    const int count = static_cast<int>(corner_start.size()) - 1;
#pragma omp parallel for schedule(static) if (static_cast<int>(faces.size()) >= kMinParallelLoop)
    for (int p = 0; p < count; ++p) {
        for (int k = corner_start[p]; k < corner_start[p + 1]; ++k) {
            const int f = corner_faces[k];
            if (face_acts[f]) particles[p].add_force(face_share[f]);
        }
    }
}

void AerodynamicForce::apply(ParticleState& state, double dt) {
    std::vector<Particle>& particles = state.particles();
    check_faces(particles.size());
    if (dt < kMinimumStep) return;
    if (corner_start.empty()) build_corner_lists();

    elapsed += dt;
    const double gust = 0.5 * std::sin(5.0 * elapsed) + 0.5 + 1.0;
    const Vector3 wind = wind_velocity * gust;
    compute_face_shares(particles, dt, wind);
    gather_face_shares(particles);
}

}  // namespace Vornu
