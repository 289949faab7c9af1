#include "core/implicit/implicit_method.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/constraint_store.h"
#include "core/constraints/stitch.h"
#include "core/force.h"
#include "core/obstacle.h"
#include "core/particle_state.h"
#include "core/phase_timer.h"
#include "core/solver_world.h"

namespace Vornu {

namespace {

// A constraint of compliance 0 is rigid. The implicit step holds it with a stiffness this
// many times the inertia of its heaviest particle over the step (m / h^2): it then gives
// way by a millionth of what the particle's own inertia would let it.
constexpr double kRigidStiffness = 1e6;
// A Newton solve has converged once its last step moved no particle further than this
// share of the mean spring length per second of the step (or this many metres per second,
// with no springs), or than this share of the furthest any particle has moved in the step:
// the velocity it could still change is below that, and the step just taken leaves far less.
constexpr double kToleranceShare = 1e-3;
constexpr double kToleranceWithoutSprings = 1e-5;
constexpr double kRelativeTolerance = 1e-2;
// Contacts: how many times a particle's weight a resting pair carries half the thickness
// apart, and the slip speed below which friction holds (m/s).
constexpr double kLoadShare = 10.0;
constexpr double kStickingSpeed = 1e-3;

double mass_of(const Particle& particle) {
    const double w = particle.get_inverse_mass();
    return (w > 0.0 && std::isfinite(w)) ? 1.0 / w : 0.0;
}

}  // namespace

// The elements stand for the frame: distance rows and stitches become springs of
// stiffness 1 / compliance, hinges keep theirs and their rest fold.
void ImplicitMethod::gather_model(const ParticleState& particles, ConstraintStore& store, const SolverSettings& settings,
                                  double h) {
    if (!store.rows<BendingRow>().empty()) {
        throw std::invalid_argument("the implicit solver does not step the compliance model's bending "
                                    "constraints; use \"solver\": \"xpbd\" for this cloth");
    }
    const int n = static_cast<int>(particles.size());
    model.masses.resize(n);
    model.damping_rates.resize(n);
    for (int i = 0; i < n; ++i) {
        model.masses[i] = mass_of(particles[i]);
        model.damping_rates[i] = particles.has_real_mass(i) ? particles.damping_rate(i) : 0.0;
    }
    auto stiffness = [&](double compliance, int a, int b) {
        if (compliance > 0.0) return 1.0 / compliance;
        return kRigidStiffness * std::max(model.masses[a], model.masses[b]) / (h * h);
    };
    model.springs.clear();
    model.hinges.clear();
    double lengths = 0.0;
    const std::vector<DistanceRow>& edges = store.rows<DistanceRow>();
    for (const DistanceRow& row : edges) {
        model.springs.push_back({row.a, row.b, stiffness(row.compliance, row.a, row.b), row.rest_length});
        lengths += row.rest_length;
    }
    for (const HingeRow& row : store.rows<HingeRow>()) {
        const double edge = (particles[row.b].get_position() - particles[row.a].get_position()).norm();
        const double k = row.compliance > 0.0 ? 1.0 / row.compliance : stiffness(0.0, row.a, row.b) * edge * edge;
        model.hinges.push_back({row.a, row.b, row.c, row.d, k, row.rest_angle});
    }
    for (const auto& constraint : store.objects()) {
        if (dynamic_cast<const StitchConstraint*>(constraint.get()) == nullptr) {
            throw std::invalid_argument("the implicit solver does not step volume constraints yet; use "
                                        "\"solver\": \"xpbd\" for this scene");
        }
        const std::vector<int> ids = constraint->particle_ids();
        model.springs.push_back({ids[0], ids[1], stiffness(constraint->get_compliance(), ids[0], ids[1]), 0.0});
    }
    const double mean_spring = edges.empty() ? 0.0 : lengths / static_cast<double>(edges.size());
    tolerance_rate = edges.empty() ? kToleranceWithoutSprings : kToleranceShare * mean_spring;
    newton.relative_tolerance = kRelativeTolerance;
    // A step takes at least one Newton iteration: without one the particles would not move.
    newton.max_iterations = std::max(1, settings.iterations);
}

// Pins and attachments of compliance 0 carry their particle to the point; the others pull
// it there as springs of stiffness 1 / compliance (attachments at their rest length).
// Particles that cannot move stay where they are, as under the other method.
void ImplicitMethod::gather_holds(ConstraintStore& store, double h) {
    input.held.clear();
    input.held_at.clear();
    input.anchors.clear();
    auto hold = [&](int particle, const Vector3& point, double compliance, double rest) {
        if (model.masses[particle] == 0.0) return;
        if (compliance == 0.0 && rest == 0.0) {
            input.held.push_back(particle);
            input.held_at.insert(input.held_at.end(), {point[0], point[1], point[2]});
            return;
        }
        const double k = compliance > 0.0 ? 1.0 / compliance : kRigidStiffness * model.masses[particle] / (h * h);
        input.anchors.push_back({particle, {point[0], point[1], point[2]}, k, rest});
    };
    for (const auto& pin : store.pins()) hold(pin->get_particle_id(), pin->get_target(), pin->get_compliance(), 0.0);
    for (const auto& attachment : store.attachments()) {
        hold(attachment->get_particle_id(), attachment->target_point(), attachment->get_compliance(),
             attachment->get_rest_length());
    }
}

// The surfaces stand for the frame: the cloths' mesh is built again when their triangles or
// the particle count change, at the particles' rest shape (where each was added: its edges'
// rest lengths and how close its primitives lie at rest), the obstacles are read at their
// pose.
void ImplicitMethod::gather_surfaces(const ParticleState& particles, const SolverWorld& world,
                                     const SolverSettings& settings) {
    const int n = static_cast<int>(particles.size());
    world.surface_triangles(triangles_now);
    if (triangles_now != triangles || mesh.vertex_count != n) {
        std::vector<double> rest(3 * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c) rest[3 * static_cast<std::size_t>(i) + c] = particles.initial_position(i)[c];
        }
        mesh = surface::SurfaceMesh::from_triangles(n, triangles_now, rest.data());
        triangles.swap(triangles_now);
        euler.forget_contacts();
    }
    colliders = surface::ColliderSurfaces();
    collider_points.clear();
    contact.collider_friction.clear();
    for (std::size_t c = 0; c < world.obstacle_count(); ++c) {
        const Obstacle& obstacle = world.obstacle(c);
        obstacle.add_surface(colliders, collider_points);
        contact.collider_friction.push_back(obstacle.get_friction());
    }
    contact.mesh = &mesh;
    contact.colliders = &colliders;
    contact.collider_points = &collider_points;
    contact.cloth_friction = settings.dynamic_friction;
    contact.activation = world.get_thickness();
}

// The barrier's stiffness for a step of length h: a pair half the thickness apart carries
// the larger of ten times the mean particle's load under the external forces and what
// stops the mean particle within the thickness over one step, so that resting layers
// settle near half the thickness apart at any resolution.
double ImplicitMethod::barrier_stiffness(double h) const {
    double load = 0.0;
    double mass = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < model.masses.size(); ++i) {
        if (model.masses[i] == 0.0) continue;
        const double* a = &input.accelerations[3 * i];
        load += model.masses[i] * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        mass += model.masses[i];
        ++count;
    }
    if (count == 0 || !(contact.activation > 0.0)) return 0.0;
    const double carried = std::max(kLoadShare * load, mass * contact.activation / (h * h)) / count;
    return surface::barrier_stiffness_for_load(carried, contact.activation);
}

void ImplicitMethod::advance(const FrameContext& frame, double delta_time, const InterruptCheck& interrupt_check) {
    ParticleState& particles = frame.particles;
    const double h = delta_time / static_cast<double>(frame.settings.substeps);
    gather_model(particles, frame.constraints, frame.settings, h);
    gather_holds(frame.constraints, h);
    gather_surfaces(particles, frame.world, frame.settings);
    const int n = static_cast<int>(particles.size());
    velocities.resize(3 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Particle& particle = particles[i];
        const Vector3 v = (particle.get_position() - particle.get_old_position()) / h;
        for (int c = 0; c < 3; ++c) velocities[3 * static_cast<std::size_t>(i) + c] = v[c];
    }
    for (int s = 0; s < frame.settings.substeps; ++s) {
        if (s > 0 && interrupt_check) interrupt_check();
        step(frame, h);
        // Between substeps the particles carry their velocity over the substep, as under
        // the other method.
        for (int i = 0; i < n; ++i) {
            const double* v = &velocities[3 * static_cast<std::size_t>(i)];
            const Vector3& x = particles[i].get_position();
            particles[i].set_old_position(Vector3(x[0] - h * v[0], x[1] - h * v[1], x[2] - h * v[2]));
        }
    }
}

// Forces read the velocity from the particles' previous positions, as they do under the
// other method; the step's solve holds the contacts, and its positions and velocities are
// the particles'.
void ImplicitMethod::step(const FrameContext& frame, double h) {
    ParticleState& particles = frame.particles;
    const SolverWorld& world = frame.world;
    const int n = static_cast<int>(particles.size());
    input.positions.resize(3 * static_cast<std::size_t>(n));
    input.accelerations.resize(3 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Particle& particle = particles[i];
        const Vector3& x = particle.get_position();
        const double* v = &velocities[3 * static_cast<std::size_t>(i)];
        particle.set_old_position(Vector3(x[0] - h * v[0], x[1] - h * v[1], x[2] - h * v[2]));
        particle.clear_acceleration();
    }
    {
        VORNU_PHASE(forces);
        for (const auto& force : world.get_forces()) force->apply(particles, h);
    }
    for (int i = 0; i < n; ++i) {
        const Vector3& x = particles[i].get_position();
        const Vector3& a = particles[i].get_acceleration();
        for (int c = 0; c < 3; ++c) {
            input.positions[3 * static_cast<std::size_t>(i) + c] = x[c];
            input.accelerations[3 * static_cast<std::size_t>(i) + c] = a[c];
        }
        particles[i].clear_acceleration();
    }
    input.velocities = velocities;
    contact.stiffness = barrier_stiffness(h);
    contact.slip = kStickingSpeed * h;

    newton.tolerance = tolerance_rate * h;
    euler.step(model, input, h, newton, positions, velocities, &contact);

    for (int i = 0; i < n; ++i) {
        const double* x = &positions[3 * static_cast<std::size_t>(i)];
        const double* v = &velocities[3 * static_cast<std::size_t>(i)];
        particles[i].set_position(Vector3(x[0], x[1], x[2]));
        particles[i].set_old_position(Vector3(x[0] - h * v[0], x[1] - h * v[1], x[2] - h * v[2]));
    }
}

}  // namespace Vornu
