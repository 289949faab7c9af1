#pragma once
// The solver owns every particle (by value, one array; a particle's index is its identity)
// and every constraint. update() advances one frame of XPBD: the frame is split into equal
// substeps, each applying the world's forces, integrating, projecting the constraints a
// fixed number of times, letting the colliders push particles out and resolving
// self-contacts. The main list is solved group by group; members of a group share no
// particle and run in parallel.
//
// The main list is held by kind, by value: one array of distance rows and one of bending
// rows, each sorted by colour group once the groups are built, so that a pass walks
// contiguous data with direct calls. Stitches, hinges and volume constraints stay objects.
// An insertion-order index (main_list) maps the list's k-th constraint to its row, for
// whatever needs the list's own order: the serial pass before the groups exist, and the
// multipliers that snapshots save and restore.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/constraints/bending.h"
#include "core/body.h"
#include "core/constraints/constraint.h"
#include "core/constraint_coloring.h"
#include "core/self_contacts/contact_candidates.h"
#include "core/constraints/distance.h"
#include "core/particle.h"
#include "core/solver_defaults.h"
#include "core/self_contacts/spatial_hash.h"
#include "core/team_plan.h"
#include "core/types.h"

namespace Vornu {

class SolverWorld;
class Obstacle;
class PinConstraint;
class AttachmentConstraint;
struct Triangle;

class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Called by update() between two substeps; it may throw to abandon the frame. The host
    // supplies it to answer pending interrupts during a long frame.
    using InterruptCheck = std::function<void()>;

    // An abandoned frame keeps the substeps it has run, ends the colliders' frame as a
    // finished one does, and leaves frame and time at the last completed update.
    void update(SolverWorld& world, double delta_time, const InterruptCheck& interrupt_check = {});
    void clear();

    int add_particle(const Particle& particle);
    std::vector<Particle>& get_particles() { return particles; }
    const std::vector<Particle>& get_particles() const { return particles; }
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
    bool has_real_mass(int i) const { return !std::isnan(damping_rates[i]); }

    void set_substeps(int s) { substeps = s; }
    int get_substeps() const { return substeps; }
    void set_iterations(int i) { iterations = i; }
    int get_iterations() const { return iterations; }
    double get_time() const { return time; }
    int get_frame() const { return frame; }
    // The substep length over which position - old position is a particle's velocity: the
    // last update's substep, or before any update (and after clear) the substep an update of
    // 1/60 s would run at the current substep count.
    double get_velocity_step() const {
        return std::isnan(last_substep) ? solver_defaults::kFrameStep / substeps : last_substep;
    }
    // Used by the state snapshot when it restores a running simulation.
    void set_time(double t) { time = t; }
    void set_frame(int f) { frame = f; }
    void set_collision_compliance(double compliance) { collision_compliance = compliance; }

    // Constraint creation. Every particle index is checked against the particle array
    // (std::out_of_range, nothing added): a bad index must never reach a projection.
    void add_distance_constraint(int p1, int p2, double compliance);
    void add_bending_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance);
    // A HingeConstraint: the bending constraint of the physical fabric model, connected as
    // add_bending_constraint connects.
    void add_hinge_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance);
    void add_stitch(int id_a, int id_b, double compliance = 0.0);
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

    // The main list (distance, bending, stitch, volume; pins and attachments aside) in
    // insertion order: its length, and the multiplier of its k-th entry.
    std::size_t get_constraint_count() const { return main_list.size(); }
    double get_lambda(std::size_t k) const;
    void set_lambda(std::size_t k, double value);

    void substep(SolverWorld& world, double h);
    void solve_constraints(double h);

private:
    void check_particle(int index) const;
    bool all_in_range(const std::vector<int>& ids) const;
    void connect(int a, int b);
    void add_other(std::unique_ptr<Constraint> constraint);
    void rebuild_groups();
    void sort_rows_by_group(const std::vector<std::vector<int>>& groups);
    enum class Kind : unsigned char;
    struct GroupRange;
    struct TeamShare;
    template <class Row>
    void regroup_rows(std::vector<Row>& rows, Kind kind, const std::vector<std::vector<int>>& groups,
                      int GroupRange::*begin, int GroupRange::*end);
    void integrate(int i, double h);
    void reset_lambdas();
    void refresh_alphas(double h);
    void solve_in_list_order(double h);
    void solve_groups(double h);
    void iterate_on_bodies(double h);
    void plan_team(int threads);
    template <class Row>
    void arrange_team_rows(std::vector<Row>& rows, Kind kind, int GroupRange::*begin, int GroupRange::*end,
                           int TeamShare::*first, int TeamShare::*edge, int TeamShare::*last,
                           const std::vector<int>& owner);
    void walk_shared_groups(int iteration, double h);
    void walk_tiles(int iteration, double h);
    void plan_tiles();
    template <class Row, class Place, class Record>
    void lay_out_shared_groups(std::vector<Row>& rows, Kind kind, int GroupRange::*begin, int GroupRange::*end,
                               int places, Place&& place, Record&& record);
    template <class Row>
    void lay_out_by_tile(std::vector<Row>& rows, Kind kind, int GroupRange::*begin, int GroupRange::*end,
                         const std::vector<int>& tile_of_row, int offset, std::vector<int>& starts);
    void load_body(int i);
    void store_body(int i);
    void solve_on_body(Constraint& constraint, int i, double h);
    void solve_self_contacts(double thickness, double h);
    void query_contacts(int i, double thickness);
    double candidate_margin(double thickness);
    void solve_contact(int i, int j, double thickness, double h);

    std::vector<Particle> particles;
    // The particles packed for the constraint passes (see iterate_on_bodies); valid only
    // during the passes of a substep.
    std::vector<Body> bodies;
    // The substep length the rows' alpha was computed for (NaN: none yet).
    double alpha_step = std::numeric_limits<double>::quiet_NaN();

    // Main list storage. A kind's rows are in insertion order until the groups are built,
    // then in group order; main_list follows them.
    enum class Kind : unsigned char { distance, bending, other };
    struct ListEntry {
        Kind kind;
        int row;
    };
    std::vector<ListEntry> main_list;
    std::vector<DistanceRow> distance_rows;
    std::vector<BendingRow> bending_rows;
    std::vector<std::unique_ptr<Constraint>> others;  // stitches, hinges and volume constraints

    std::vector<std::vector<int>> neighbors;
    // Counts the changes to neighbors, so that candidate lists taken before one are retaken.
    std::uint64_t neighbor_links = 0;
    // The mean rest length of the distance rows, as of edge_links (see candidate_margin).
    double mean_edge = 0.0;
    std::uint64_t edge_links = ~std::uint64_t{0};
    std::vector<Vector3> initial_positions;
    // One entry per particle; NaN for a particle without a rate.
    std::vector<double> damping_rates;
    SpatialHash spatial_hash;
    std::vector<int> neighbor_buffer;
    ContactCandidates contact_candidates;
    int substeps = solver_defaults::kSubsteps;
    int iterations = solver_defaults::kIterations;
    double collision_compliance = solver_defaults::kCollisionCompliance;
    double static_friction = solver_defaults::kContactFriction;
    double dynamic_friction = solver_defaults::kContactFriction;
    bool groups_valid = false;
    // Per colour group, its distance rows [distance_begin, distance_end), its bending rows
    // [bending_begin, bending_end) and its other constraints [other_begin, other_end) of
    // other_order; members of a group are independent, so the kinds run in any order.
    struct GroupRange {
        int distance_begin = 0;
        int distance_end = 0;
        int bending_begin = 0;
        int bending_end = 0;
        int other_begin = 0;
        int other_end = 0;
    };
    std::vector<GroupRange> group_ranges;
    // Groups from here on are all small: the calling thread solves them in order after the
    // team's share, with no barrier between them.
    int serial_tail = 0;
    // How a team of team_size threads walks the shared groups (core/team_plan.h); planned
    // on a pass's first use, again when the team's size changes, and dropped with the
    // groups. Per group g and thread t, at [g * team_size + t]: the thread's rows of each
    // kind, [first, last), its inner rows before its edge rows, which begin at edge; and at
    // [(g * team_size + t) * team_size + u] the groups thread u must have finished before
    // t's edge rows.
    struct TeamShare {
        int distance_first = 0;
        int distance_edge = 0;
        int distance_last = 0;
        int bending_first = 0;
        int bending_edge = 0;
        int bending_last = 0;
    };
    int team_size = 0;
    std::vector<TeamShare> team_shares;
    std::vector<int> team_needs;
    TeamProgress team_progress;
    // A team of one on a large cloth walks the shared groups tile by tile (see plan_tiles):
    // tile k's rows of group g, of each kind, are [starts[g * tiles + k], starts[g * tiles +
    // k + 1]), laid out in that order inside the group. tiles == 0: no tiled walk.
    int tiles = 0;
    std::vector<int> distance_tile_starts;
    std::vector<int> bending_tile_starts;
    std::vector<Constraint*> other_order;
    int frame = 0;
    double time = 0.0;
    double last_substep = std::numeric_limits<double>::quiet_NaN();  // NaN: no update yet
    std::vector<std::unique_ptr<PinConstraint>> pins;
    std::vector<std::unique_ptr<AttachmentConstraint>> attachments;
};

}  // namespace Vornu
