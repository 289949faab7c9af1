#pragma once
// The solver: the particles (core/particle_state.h), the constraints (core/constraint_store.h)
// and the settings of one simulation, stepped a frame at a time by a solving method chosen
// by name (core/solver_method.h, core/solver_methods.h; "xpbd" unless set). Every operation
// here forwards to the state, the store or the method; the solver itself keeps only the
// frame count and the time of the frames completed.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/constraint_store.h"
#include "core/particle.h"
#include "core/particle_state.h"
#include "core/solver_defaults.h"
#include "core/solver_method.h"
#include "core/solver_settings.h"
#include "core/team_size.h"
#include "core/types.h"

namespace Vornu {

class SolverWorld;
class Obstacle;
struct Triangle;

// One stitch as added: its two particles and its compliance.
struct StitchRecord {
    int a;
    int b;
    double compliance;
};

class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Called by update() between two substeps; it may throw to abandon the frame. The host
    // supplies it to answer pending interrupts during a long frame.
    using InterruptCheck = SolverMethod::InterruptCheck;

    // Advances one frame with the solver's method; nothing happens without particles. An
    // abandoned frame keeps the substeps it has run, ends the colliders' frame as a finished
    // one does, and leaves frame and time at the last completed update.
    void update(SolverWorld& world, double delta_time, const InterruptCheck& interrupt_check = {});
    // Empties the particles and every constraint; frame and time back to 0. The settings and
    // the method stay.
    void clear();

    int add_particle(const Particle& particle);
    std::vector<Particle>& get_particles() { return state_.particles(); }
    const std::vector<Particle>& get_particles() const { return state_.particles(); }
    void add_particle_mass(int index, double mass);
    // Velocity damping as a rate in 1/s, for particles built under the physical fabric
    // model: their integration keeps exp(-rate h) of the previous displacement, so the
    // velocity decays as exp(-rate t) whatever the substep length. Every other particle
    // keeps its own fixed share per substep. A particle with a rate carries its real mass
    // in kg (see has_real_mass).
    // std::invalid_argument for a rate that is negative or not finite.
    void set_damping_rate(int index, double rate);
    // Whether particle i carries its real mass in kg rather than the unit base mass: the
    // particles built under the physical fabric model, the ones with a damping rate. Forces
    // standing for weight (GravityForce) and the self-contacts' friction rely on it.
    bool has_real_mass(int i) const { return state_.has_real_mass(i); }

    void set_substeps(int s) { settings.substeps = s; }
    int get_substeps() const { return settings.substeps; }
    void set_iterations(int i) { settings.iterations = i; }
    int get_iterations() const { return settings.iterations; }
    double get_time() const { return time; }
    int get_frame() const { return frame; }
    // The substep length over which position - old position is a particle's velocity: the
    // last update's substep, or before any update (and after clear) the substep an update of
    // 1/60 s would run at the current substep count.
    double get_velocity_step() const {
        return std::isnan(last_substep) ? solver_defaults::kFrameStep / settings.substeps : last_substep;
    }
    // Used by the state snapshot when it restores a running simulation.
    void set_time(double t) { time = t; }
    void set_frame(int f) { frame = f; }
    void set_collision_compliance(double compliance) { settings.collision_compliance = compliance; }

    // Constraint creation. Every particle index is checked against the particle array
    // (std::out_of_range, nothing added): a bad index must never reach a projection.
    void add_distance_constraint(int p1, int p2, double compliance);
    void add_bending_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance);
    // A hinge: the bending constraint of the physical fabric model, connected as
    // add_bending_constraint connects.
    void add_hinge_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance);
    void add_stitch(int id_a, int id_b, double compliance = 0.0);
    // Every stitch, in the order added (what a scene file writes back).
    std::vector<StitchRecord> get_stitches() const;
    double add_volume_constraint(const std::vector<Triangle>& triangles,
                                 const std::vector<Particle>& particles, double compliance);
    void add_pin(int particle_id, const Vector3& target_position, double compliance = 0.0);
    void unpin(int particle_id);
    void add_attachment(int particle_id, std::shared_ptr<Obstacle> collider, int target_vertex_id,
                        double compliance = 0.0, double rest_length = 0.0);
    void add_attachment_local(int particle_id, std::shared_ptr<Obstacle> collider,
                              const Vector3& local_anchor, double compliance = 0.0,
                              double rest_length = 0.0);
    void remove_attachment(int particle_id);

    void soft_reset();

    // The main list (distance, bending, hinge, stitch, volume; pins and attachments aside) in
    // insertion order: its length, and the multiplier of its k-th entry. With frame, time and
    // the particles, what a state snapshot saves and restores.
    std::size_t get_constraint_count() const { return constraints_.size(); }
    double get_lambda(std::size_t k) const { return constraints_.lambda(k); }
    void set_lambda(std::size_t k, double value) { constraints_.set_lambda(k, value); }

    // The solving method by name; std::invalid_argument for an unknown one, naming it and the
    // known ones. Setting it makes a new method, which derives what it keeps afresh; the
    // particles, constraints, multipliers, settings, frame and time stay.
    void set_method(const std::string& name);
    const std::string& get_method() const { return method_name; }
    static std::vector<std::string> method_names();

    // What a method steps, for code that reads or writes it directly.
    ParticleState& state() { return state_; }
    const ParticleState& state() const { return state_; }
    ConstraintStore& constraints() { return constraints_; }
    const ConstraintStore& constraints() const { return constraints_; }

private:
    ParticleState state_;
    ConstraintStore constraints_;
    SolverSettings settings;
    std::string method_name;
    std::unique_ptr<SolverMethod> method;
    // How many threads each frame runs on (core/team_size.h).
    TeamSizer team_sizer;
    int frame = 0;
    double time = 0.0;
    double last_substep = std::numeric_limits<double>::quiet_NaN();  // NaN: no update yet
};

}  // namespace Vornu
