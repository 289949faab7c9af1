// Aerodynamic faces in a parallel loop. Faces share corners, so their contributions meet in
// Particle::add_force, which adds each component atomically. The face indices are checked on
// the calling thread before the loop: nothing may throw inside the parallel region.
#include "scene/aerodynamic_force.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/parallel.h"
#include "core/solver.h"

namespace Vornu {

namespace {
constexpr double kMinimumStep = 1e-6;
constexpr double kMinimumRelativeSpeed = 1e-4;
constexpr double kMinimumArea = 1e-6;
}  // namespace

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

void AerodynamicForce::apply(Solver& solver, double dt) {
    std::vector<Particle>& particles = solver.get_particles();
    check_faces(particles.size());
    if (dt < kMinimumStep) return;

    elapsed += dt;
    const double gust = 0.5 * std::sin(5.0 * elapsed) + 0.5 + 1.0;
    const Vector3 wind = wind_velocity * gust;

    const int count = static_cast<int>(faces.size());
#pragma omp parallel for schedule(static) if (count >= kMinParallelLoop)
    for (int f = 0; f < count; ++f) {
        Particle& pa = particles[faces[f].a];
        Particle& pb = particles[faces[f].b];
        Particle& pc = particles[faces[f].c];
        const Vector3 va = (pa.get_position() - pa.get_old_position()) / dt;
        const Vector3 vb = (pb.get_position() - pb.get_old_position()) / dt;
        const Vector3 vc = (pc.get_position() - pc.get_old_position()) / dt;
        const Vector3 u = (va + vb + vc) / 3.0 - wind;
        const double s = u.norm();
        if (s < kMinimumRelativeSpeed) continue;

        const Vector3 k = (pb.get_position() - pa.get_position()).cross(pc.get_position() - pa.get_position());
        const double area = k.norm() / 2.0;
        if (area < kMinimumArea) continue;

        const Vector3 n = k / k.norm();
        // Scaled in two evaluated steps, in the order of the formula above (s^2 is one factor).
        const Vector3 along_normal = n * (n.dot(u) / s);
        const Vector3 force = along_normal * (air_density * (-0.5) * (s * s) * area);
        const Vector3 share = force / 3.0;
        pa.add_force(share);
        pb.add_force(share);
        pc.add_force(share);
    }
}

}  // namespace Vornu
