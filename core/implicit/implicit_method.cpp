#include "core/implicit/implicit_method.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "core/constraint_store.h"
#include "core/constraints/stitch.h"
#include "core/force.h"
#include "core/obstacle.h"
#include "core/particle_state.h"
#include "core/phase_timer.h"
#include "core/solver_world.h"
#include "core/surface_contacts/step_bound.h"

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
    mean_spring = edges.empty() ? 0.0 : lengths / static_cast<double>(edges.size());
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
        carry_search.forget();
    }
    colliders = surface::ColliderSurfaces();
    collider_points.clear();
    contact.collider_friction.clear();
    moving_obstacles.clear();
    for (std::size_t c = 0; c < world.obstacle_count(); ++c) {
        const Obstacle& obstacle = world.obstacle(c);
        obstacle.add_surface(colliders, collider_points);
        contact.collider_friction.push_back(obstacle.get_friction());
        if (obstacle.moving()) moving_obstacles.push_back(static_cast<int>(c));
    }
    collider_points_at_pose = collider_points;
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
    const int steps = frame.settings.substeps;
    for (int s = 0; s < steps; ++s) {
        if (s > 0 && interrupt_check) interrupt_check();
        place_moving_obstacles(frame.world, static_cast<double>(s + 1) / steps);
        step(frame, h, static_cast<double>(s) / steps, static_cast<double>(s + 1) / steps);
        // Between substeps the particles carry their velocity over the substep, as under
        // the other method.
        for (int i = 0; i < n; ++i) {
            const double* v = &velocities[3 * static_cast<std::size_t>(i)];
            const Vector3& x = particles[i].get_position();
            particles[i].set_old_position(Vector3(x[0] - h * v[0], x[1] - h * v[1], x[2] - h * v[2]));
        }
    }
}

// The moving obstacles' points where their move has come by the given share of the frame.
void ImplicitMethod::place_moving_obstacles(const SolverWorld& world, double share) {
    for (int c : moving_obstacles) {
        const Obstacle& obstacle = world.obstacle(static_cast<std::size_t>(c));
        const surface::ColliderSurfaces::Collider& surface = colliders.colliders()[static_cast<std::size_t>(c)];
        for (int p = surface.first_point; p < surface.first_point + surface.point_count; ++p) {
            const double* at_pose = &collider_points_at_pose[3 * static_cast<std::size_t>(p)];
            const Vector3 placed = obstacle.carry(Vector3(at_pose[0], at_pose[1], at_pose[2]), 1.0, share);
            for (int k = 0; k < 3; ++k) collider_points[3 * static_cast<std::size_t>(p) + k] = placed[k];
        }
    }
}

// Cloth that the carried cloth would meet on its way (a pair of primitives closing in over
// the carry, found by the step bound between where the particles are and where they start
// the solve) goes along with it, carried by the same obstacle. Says whether any went.
template <class Carry>
bool ImplicitMethod::carry_what_the_carried_meet(std::vector<int>& carrier, const std::vector<Vector3>& start,
                                                 Carry&& carry) {
    const std::size_t n = carrier.size();
    std::vector<double> end(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) end[3 * i + k] = start[i][k];
    }
    const surface::PointArrays from{input.positions.data(), nullptr};
    const surface::PointArrays to{end.data(), nullptr};
    carry_search.find(mesh, surface::ColliderSurfaces(), from, to, contact.activation, carry_pairs);
    bool spread = false;
    for (const surface::ContactPair& pair : carry_pairs) {
        int c = -1;
        for (int ref : pair.points) c = std::max(c, carrier[static_cast<std::size_t>(ref)]);
        if (c < 0 || !(surface::pair_step_bound(pair, from, to, {}) < 1.0)) continue;
        for (int ref : pair.points) {
            if (carrier[static_cast<std::size_t>(ref)] != -1) continue;
            carry(static_cast<std::size_t>(ref), c);
            spread = true;
        }
    }
    return spread;
}

// Seen from an obstacle that moves over the step from the share `from` of its move to `to`,
// a particle that stays put moves from where the point of the obstacle it touched at the
// start has gone, to its place. When that path comes closer to the surface than where it
// starts, and within the reach (the thickness and a mean spring), the surface is overtaking
// the particle: it starts the solve at that point of the obstacle, as far from the surface
// as it was. A triangle whose particles then part between carried and not can still cut
// into the surface, or lie within the thickness of it: its other particles go along; so
// does cloth the carried cloth would meet on its way (checked again, up to a number of
// rounds, after each spread). Particles that cannot move and held ones stay as they are.
void ImplicitMethod::carry_overtaken(const SolverWorld& world, double from, double to) {
    constexpr int kMeetingRounds = 16;
    const double reach = contact.activation + mean_spring;
    const std::size_t n = model.masses.size();
    std::vector<int> carrier(n, -1);  // the obstacle that carries the particle; -2: cannot move
    for (int particle : input.held) carrier[static_cast<std::size_t>(particle)] = -2;
    std::vector<Vector3> start(n);
    auto carry = [&](std::size_t i, int c) {
        carrier[i] = c;
        start[i] = world.obstacle(static_cast<std::size_t>(c)).carry(start[i], from, to);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double* p = &input.positions[3 * i];
        start[i] = Vector3(p[0], p[1], p[2]);
        if (model.masses[i] == 0.0) carrier[i] = -2;
        if (carrier[i] != -1) continue;
        for (int c : moving_obstacles) {
            const Vector3 at = world.obstacle(static_cast<std::size_t>(c)).carry(start[i], from, to);
            if (colliders.sweep_gap(c, collider_points, at, start[i]) <
                std::min(colliders.sweep_gap(c, collider_points, at, at), reach)) {
                carry(i, c);
                break;
            }
        }
    }
    // Carries the particles of triangle t that are left behind with the obstacle carrying
    // one of its others, when `when` holds of the triangle; says whether any went.
    auto spread_over = [&](std::size_t t, auto&& when) {
        const std::array<std::size_t, 3> corner{static_cast<std::size_t>(triangles[3 * t]),
                                                static_cast<std::size_t>(triangles[3 * t + 1]),
                                                static_cast<std::size_t>(triangles[3 * t + 2])};
        int c = -1;
        bool left = false;
        for (std::size_t i : corner) {
            if (carrier[i] >= 0) c = carrier[i];
            left = left || carrier[i] == -1;
        }
        if (c < 0 || !left || !when(c, corner)) return false;
        for (std::size_t i : corner) {
            if (carrier[i] == -1) carry(i, c);
        }
        return true;
    };
    auto near_the_surface = [&](int c, const std::array<std::size_t, 3>& corner) {
        return colliders.triangle_gap(c, collider_points, start[corner[0]], start[corner[1]], start[corner[2]]) <
               contact.activation;
    };
    const std::size_t triangle_count = triangles.size() / 3;
    // Every pass that spreads carries a particle more, so the passes end.
    auto spread_near_the_surface = [&] {
        bool spread = false;
        for (std::size_t t = 0; t < triangle_count; ++t) spread = spread_over(t, near_the_surface) || spread;
        return spread;
    };
    for (int round = 0; round < kMeetingRounds; ++round) {
        while (spread_near_the_surface()) {
        }
        if (!carry_what_the_carried_meet(carrier, start, carry)) break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (carrier[i] < 0) continue;
        input.carried.push_back(static_cast<int>(i));
        input.carried_to.insert(input.carried_to.end(), {start[i][0], start[i][1], start[i][2]});
    }
}

// Forces read the velocity from the particles' previous positions, as they do under the
// other method; the step's solve holds the contacts, and its positions and velocities are
// the particles'.
void ImplicitMethod::step(const FrameContext& frame, double h, double from, double to) {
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
    input.carried.clear();
    input.carried_to.clear();
    if (!moving_obstacles.empty() && contact.activation > 0.0) carry_overtaken(world, from, to);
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
