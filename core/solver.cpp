#include "core/solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <omp.h>
#include <stdexcept>
#include <string>

#include "core/constraints/attachment.h"
#include "core/constraints/bending.h"
#include "core/self_contacts/contact.h"
#include "core/constraints/distance.h"
#include "core/force.h"
#include "core/constraints/hinge.h"
#include "core/obstacle.h"
#include "core/packed_passes.h"
#include "core/parallel.h"
#include "core/phase_timer.h"
#include "core/constraints/pin.h"
#include "core/solver_world.h"
#include "core/constraints/stitch.h"
#include "core/triangle.h"
#include "core/constraints/volume.h"
#include "core/vornu_assert.h"

namespace Vornu {

namespace {
constexpr std::uint32_t kColoringSeed = 42;
// The self-contact candidate lists' margin (see candidate_margin): a thickness, and at least
// this share of the mean rest length of the distance rows.
constexpr double kCandidateMargin = 1.0;
constexpr double kCandidateEdgeShare = 0.5;
// Particles in a tile of a one-thread pass (see plan_tiles): 128 KiB of packed bodies, which
// the core's caches keep while the tile's rows of every group go by.
constexpr int kTileParticles = 4096;
}  // namespace

Solver::Solver() : spatial_hash(solver_defaults::kHashTableSize, solver_defaults::kHashCellSize) {}

Solver::~Solver() = default;

void Solver::clear() {
    particles.clear();
    main_list.clear();
    distance_rows.clear();
    bending_rows.clear();
    others.clear();
    neighbors.clear();
    ++neighbor_links;
    initial_positions.clear();
    damping_rates.clear();
    group_ranges.clear();
    other_order.clear();
    pins.clear();
    attachments.clear();
    frame = 0;
    time = 0.0;
    last_substep = std::numeric_limits<double>::quiet_NaN();
    groups_valid = false;
}

int Solver::add_particle(const Particle& particle) {
    particles.push_back(particle);
    initial_positions.push_back(particle.get_position());
    damping_rates.push_back(std::numeric_limits<double>::quiet_NaN());
    neighbors.emplace_back();
    return static_cast<int>(particles.size()) - 1;
}

void Solver::check_particle(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= particles.size()) {
        throw std::out_of_range("particle index " + std::to_string(index) + " is out of range (the solver has " +
                                std::to_string(particles.size()) + " particles)");
    }
}

// The check behind the assertion that a constraint's indices lie in range once it is added.
bool Solver::all_in_range(const std::vector<int>& ids) const {
    for (int id : ids) {
        if (id < 0 || static_cast<std::size_t>(id) >= particles.size()) return false;
    }
    return true;
}

void Solver::add_particle_mass(int index, double mass) {
    check_particle(index);
    particles[index].add_mass(mass);
}

void Solver::set_damping_rate(int index, double rate) {
    check_particle(index);
    if (!(rate >= 0.0) || !std::isfinite(rate)) {
        throw std::invalid_argument("damping rate " + std::to_string(rate) +
                                    " is not a finite, non-negative number of 1/s");
    }
    damping_rates[index] = rate;
}

// Pairs joined by a distance, bending or stitch constraint never get a self-contact; each
// particle's list stays sorted so the exclusion test is a binary search.
void Solver::connect(int a, int b) {
    auto link = [this](int from, int to) {
        std::vector<int>& list = neighbors[from];
        if (std::find(list.begin(), list.end(), to) != list.end()) return;
        list.push_back(to);
        std::sort(list.begin(), list.end());
        ++neighbor_links;
    };
    link(a, b);
    link(b, a);
}

void Solver::add_other(std::unique_ptr<Constraint> constraint) {
    main_list.push_back({Kind::other, static_cast<int>(others.size())});
    others.push_back(std::move(constraint));
    VORNU_ASSERT(all_in_range(others.back()->written_particles()), "a constraint indexes a particle out of range");
    groups_valid = false;
}

void Solver::add_distance_constraint(int p1, int p2, double compliance) {
    check_particle(p1);
    check_particle(p2);
    const double rest = (particles[p1].get_position() - particles[p2].get_position()).norm();
    main_list.push_back({Kind::distance, static_cast<int>(distance_rows.size())});
    alpha_step = std::numeric_limits<double>::quiet_NaN();
    distance_rows.push_back({p1, p2, rest, compliance, 0.0, 0.0});
    VORNU_ASSERT(all_in_range({distance_rows.back().a, distance_rows.back().b}),
                 "a distance row indexes a particle out of range");
    groups_valid = false;
    connect(p1, p2);
}

void Solver::add_bending_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance) {
    for (int p : {p1, p2, p3, p4}) check_particle(p);
    main_list.push_back({Kind::bending, static_cast<int>(bending_rows.size())});
    alpha_step = std::numeric_limits<double>::quiet_NaN();
    bending_rows.push_back({p1, p2, p3, p4, rest_angle, compliance, 0.0, 0.0});
    VORNU_ASSERT(all_in_range({bending_rows.back().a, bending_rows.back().b, bending_rows.back().c,
                               bending_rows.back().d}),
                 "a bending row indexes a particle out of range");
    groups_valid = false;
    connect(p1, p2);
    connect(p2, p3);
    connect(p1, p4);
    connect(p2, p4);
}

void Solver::add_hinge_constraint(int p1, int p2, int p3, int p4, double rest_angle, double compliance) {
    for (int p : {p1, p2, p3, p4}) check_particle(p);
    add_other(std::make_unique<HingeConstraint>(p1, p2, p3, p4, rest_angle, compliance));
    connect(p1, p2);
    connect(p2, p3);
    connect(p1, p4);
    connect(p2, p4);
}

void Solver::add_stitch(int id_a, int id_b, double compliance) {
    check_particle(id_a);
    check_particle(id_b);
    add_other(std::make_unique<StitchConstraint>(id_a, id_b, compliance));
    connect(id_a, id_b);
}

double Solver::add_volume_constraint(const std::vector<Triangle>& triangles,
                                     const std::vector<Particle>& given, double compliance) {
    for (const Triangle& t : triangles) {
        for (int corner : {t.a, t.b, t.c}) {
            check_particle(corner);
            if (static_cast<std::size_t>(corner) >= given.size()) {
                throw std::out_of_range("particle index " + std::to_string(corner) +
                                        " is out of range (the particle list has " +
                                        std::to_string(given.size()) + " particles)");
            }
        }
    }
    auto volume = std::make_unique<VolumeConstraint>(triangles, given, compliance);
    const double rest = volume->get_rest_volume();
    add_other(std::move(volume));
    return rest;
}

void Solver::add_pin(int particle_id, const Vector3& target_position, double compliance) {
    check_particle(particle_id);
    pins.push_back(std::make_unique<PinConstraint>(particle_id, target_position, compliance));
    VORNU_ASSERT(all_in_range(pins.back()->particle_ids()), "a pin indexes a particle out of range");
}

void Solver::unpin(int particle_id) {
    pins.erase(std::remove_if(pins.begin(), pins.end(),
                              [particle_id](const auto& pin) { return pin->get_particle_id() == particle_id; }),
               pins.end());
}

void Solver::add_attachment(int particle_id, std::shared_ptr<Obstacle> collider, int target_vertex_id,
                            double compliance, double rest_length) {
    check_particle(particle_id);
    if (!collider) throw std::invalid_argument("add_attachment: the collider is empty");
    attachments.push_back(std::make_unique<AttachmentConstraint>(particle_id, std::move(collider),
                                                                 target_vertex_id, compliance, rest_length));
    VORNU_ASSERT(all_in_range(attachments.back()->particle_ids()), "an attachment indexes a particle out of range");
}

void Solver::add_attachment_local(int particle_id, std::shared_ptr<Obstacle> collider,
                                  const Vector3& local_anchor, double compliance, double rest_length) {
    check_particle(particle_id);
    if (!collider) throw std::invalid_argument("add_attachment_local: the collider is empty");
    attachments.push_back(std::make_unique<AttachmentConstraint>(particle_id, std::move(collider),
                                                                 local_anchor, compliance, rest_length));
    VORNU_ASSERT(all_in_range(attachments.back()->particle_ids()), "an attachment indexes a particle out of range");
}

void Solver::remove_attachment(int particle_id) {
    attachments.erase(std::remove_if(attachments.begin(), attachments.end(),
                                     [particle_id](const auto& a) { return a->get_particle_id() == particle_id; }),
                      attachments.end());
}

void Solver::soft_reset() {
    for (std::size_t i = 0; i < particles.size(); ++i) {
        particles[i].set_position(initial_positions[i]);
        particles[i].set_old_position(initial_positions[i]);
    }
    frame = 0;
    time = 0.0;
}

double Solver::get_lambda(std::size_t k) const {
    const ListEntry entry = main_list.at(k);
    switch (entry.kind) {
    case Kind::distance: return distance_rows[entry.row].lambda;
    case Kind::bending: return bending_rows[entry.row].lambda;
    case Kind::other: break;
    }
    return others[entry.row]->get_lambda();
}

void Solver::set_lambda(std::size_t k, double value) {
    const ListEntry entry = main_list.at(k);
    switch (entry.kind) {
    case Kind::distance: distance_rows[entry.row].lambda = value; return;
    case Kind::bending: bending_rows[entry.row].lambda = value; return;
    case Kind::other: break;
    }
    others[entry.row]->set_lambda(value);
}

// The colouring reads, per constraint of the main list in order, the particles it writes.
void Solver::rebuild_groups() {
    std::vector<int> offsets;
    std::vector<int> ids;
    offsets.reserve(main_list.size() + 1);
    ids.reserve(2 * distance_rows.size() + 4 * bending_rows.size());
    offsets.push_back(0);
    for (const ListEntry& entry : main_list) {
        if (entry.kind == Kind::distance) {
            const DistanceRow& row = distance_rows[entry.row];
            ids.insert(ids.end(), {row.a, row.b});
        } else if (entry.kind == Kind::bending) {
            const BendingRow& row = bending_rows[entry.row];
            ids.insert(ids.end(), {row.a, row.b, row.c, row.d});
        } else {
            const std::vector<int> written = others[entry.row]->written_particles();
            ids.insert(ids.end(), written.begin(), written.end());
        }
        offsets.push_back(static_cast<int>(ids.size()));
    }
    // The colouring's tables live only until the groups are out: on a large mesh they are
    // as large as the rows themselves.
    std::vector<std::vector<int>> groups;
    {
        ConstraintColoring coloring;
        coloring.build_graph(std::move(offsets), std::move(ids), static_cast<int>(particles.size()), kColoringSeed);
        groups = coloring.color();
    }
    sort_rows_by_group(groups);
    groups_valid = true;
}

// Lays each kind's rows out group after group (within a group, in list order) and points
// the insertion-order index at their new places. One kind at a time, so that only one kind's
// rows exist twice at any moment.
template <class Row>
void Solver::regroup_rows(std::vector<Row>& rows, Kind kind, const std::vector<std::vector<int>>& groups,
                          int GroupRange::*begin, int GroupRange::*end) {
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        group_ranges[g].*begin = static_cast<int>(sorted.size());
        for (int k : groups[g]) {
            ListEntry& entry = main_list[k];
            if (entry.kind != kind) continue;
            sorted.push_back(rows[entry.row]);
            entry.row = static_cast<int>(sorted.size()) - 1;
        }
        group_ranges[g].*end = static_cast<int>(sorted.size());
    }
    rows = std::move(sorted);
}

void Solver::sort_rows_by_group(const std::vector<std::vector<int>>& groups) {
    group_ranges.assign(groups.size(), GroupRange{});
    regroup_rows(distance_rows, Kind::distance, groups, &GroupRange::distance_begin, &GroupRange::distance_end);
    regroup_rows(bending_rows, Kind::bending, groups, &GroupRange::bending_begin, &GroupRange::bending_end);
    other_order.clear();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        group_ranges[g].other_begin = static_cast<int>(other_order.size());
        for (int k : groups[g]) {
            if (main_list[k].kind == Kind::other) other_order.push_back(others[main_list[k].row].get());
        }
        group_ranges[g].other_end = static_cast<int>(other_order.size());
    }

    // The team takes the groups up to the last one large enough to share, if they hold
    // enough rows in all; its plan is made on the next pass.
    team_size = 0;
    serial_tail = 0;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        if (static_cast<int>(groups[g].size()) >= kMinParallelGroup) serial_tail = g + 1;
    }
    std::size_t shared_rows = 0;
    for (int g = 0; g < serial_tail; ++g) shared_rows += groups[g].size();
    if (shared_rows < static_cast<std::size_t>(kMinSharedRows)) serial_tail = 0;
}

namespace {

// Ends the colliders' frame however update() leaves it: a move is consumed by the frame it
// was spread over, also when that frame is abandoned.
class ColliderFrame {
public:
    ColliderFrame(const SolverWorld& world, double delta_time) : world(world) {
        for (std::size_t c = 0; c < world.obstacle_count(); ++c) world.obstacle(c).begin_frame(delta_time);
    }
    ~ColliderFrame() {
        for (std::size_t c = 0; c < world.obstacle_count(); ++c) world.obstacle(c).end_frame();
    }
    ColliderFrame(const ColliderFrame&) = delete;
    ColliderFrame& operator=(const ColliderFrame&) = delete;

private:
    const SolverWorld& world;
};

}  // namespace

void Solver::update(SolverWorld& world, double delta_time, const InterruptCheck& interrupt_check) {
    if (particles.empty()) return;
    if (!groups_valid && !main_list.empty()) {
        VORNU_PHASE(coloring);
        rebuild_groups();
    }
    {
        VORNU_PHASE(hash);
        spatial_hash.set_cell_size(world.get_thickness());
        spatial_hash.build(particles);
    }

    {
        // Colliders spread their last move over this frame, and the move is consumed at its end.
        const ColliderFrame collider_frame(world, delta_time);
        const double h = delta_time / static_cast<double>(substeps);
        last_substep = h;
        for (int s = 0; s < substeps; ++s) {
            if (s > 0 && interrupt_check) interrupt_check();
            substep(world, h);
        }
    }
    time += delta_time;
    frame += 1;
}

void Solver::substep(SolverWorld& world, double h) {
    {
        VORNU_PHASE(forces);
        for (const auto& force : world.get_forces()) force->apply(*this, h);
    }
    if (groups_valid && others.empty()) {
        iterate_on_bodies(h);
    } else {
        {
            VORNU_PHASE(integration);
            const int n = static_cast<int>(particles.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelLoop)
            for (int i = 0; i < n; ++i) integrate(i, h);
        }
        {
            VORNU_PHASE(constraints);
            reset_lambdas();
        }
        for (int it = 0; it < iterations; ++it) solve_constraints(h);
    }

    const double thickness = world.get_thickness();
    {
        VORNU_PHASE(colliders);
        for (std::size_t c = 0; c < world.obstacle_count(); ++c) world.obstacle(c).collide(*this, h, thickness);
    }
    VORNU_PHASE(self_contacts);
    solve_self_contacts(thickness, h);
}

void Solver::integrate(int i, double h) {
    const double rate = damping_rates[i];
    if (std::isnan(rate)) {
        particles[i].integrate(h);
    } else {
        particles[i].integrate_keeping(h, std::exp(-rate * h));
    }
}

void Solver::reset_lambdas() {
    for (DistanceRow& row : distance_rows) row.lambda = 0.0;
    for (BendingRow& row : bending_rows) row.lambda = 0.0;
    for (auto& constraint : others) constraint->reset_lambda();
}

void Solver::refresh_alphas(double h) {
    if (h == alpha_step) return;
    for (DistanceRow& row : distance_rows) row.alpha = xpbd_alpha(row.compliance, h);
    for (BendingRow& row : bending_rows) row.alpha = xpbd_alpha(row.compliance, h);
    alpha_step = h;
}

namespace {

// Where a pass finds a particle's position and inverse mass: the particles themselves, or
// the solver's packed copy of them.
struct ParticleView {
    Particle* particles;
    double* position(int i) const { return particles[i].position_data(); }
    double inverse_mass(int i) const { return particles[i].get_inverse_mass(); }
};

struct BodyView {
    Body* bodies;
    RowPass pass;
    double* position(int i) const { return bodies[i].position; }
    double inverse_mass(int i) const { return bodies[i].inverse_mass; }
};

template <class View>
void project(DistanceRow& row, double /*h*/, const View& view) {
    project_distance(row, row.alpha, view.position(row.a), view.inverse_mass(row.a), view.position(row.b),
                     view.inverse_mass(row.b));
}

template <class View>
void project(BendingRow& row, double h, const View& view) {
    project_bending(row, h, row.alpha, view.position(row.a), view.inverse_mass(row.a), view.position(row.b),
                    view.inverse_mass(row.b), view.position(row.c), view.inverse_mass(row.c),
                    view.position(row.d), view.inverse_mass(row.d));
}

template <class Row, class View>
void project_range(std::vector<Row>& rows, int begin, int end, double h, const View& view) {
    for (int k = begin; k < end; ++k) project(rows[k], h, view);
}

// Rows on the packed bodies go several at a time (see packed_passes.h).
void project_range(std::vector<DistanceRow>& rows, int begin, int end, double /*h*/, const BodyView& view) {
    project_distance_rows(rows.data() + begin, end - begin, view.bodies, view.pass);
}

void project_range(std::vector<BendingRow>& rows, int begin, int end, double h, const BodyView& view) {
    project_bending_rows(rows.data() + begin, end - begin, h, view.bodies, view.pass);
}

// Shares [begin, end) out over the team in equal contiguous parts, as a static schedule
// would, without the work-sharing construct: no implied barrier and nothing to do for an
// empty range.
template <class Row, class View>
void project_share(std::vector<Row>& rows, int begin, int end, double h, const View& view) {
    if (begin == end) return;
    const Share share = share_of(begin, end, omp_get_thread_num(), omp_get_num_threads());
    project_range(rows, share.first, share.last, h, view);
}

// The particles a row moves.
std::array<int, 2> moved_by(const DistanceRow& row) { return {row.a, row.b}; }
std::array<int, 4> moved_by(const BendingRow& row) { return {row.a, row.b, row.c, row.d}; }

// The thread of a team of `threads` whose equal part of the n particle indices holds the
// row's first particle.
template <class Row>
int thread_of(const Row& row, int threads, int n) {
    return static_cast<int>(static_cast<long long>(row.a) * threads / n);
}

// owner[p] in a team plan: no share touches p, or the shares of several threads do.
constexpr int kUntouched = -1;
constexpr int kSeveralThreads = -2;


}  // namespace


void Solver::solve_in_list_order(double h) {
    const ParticleView view{particles.data()};
    for (const ListEntry& entry : main_list) {
        switch (entry.kind) {
        case Kind::distance: project(distance_rows[entry.row], h, view); break;
        case Kind::bending: project(bending_rows[entry.row], h, view); break;
        case Kind::other: others[entry.row]->solve(*this, h); break;
        }
    }
}

// One parallel region for the whole pass: the team walks the groups together, sharing out
// each group's rows. The kinds of one group are independent of each other, so only the
// last loop of a group waits; its barrier keeps a group from starting before the one
// before it has finished. The small groups at the end follow on the calling thread.
void Solver::solve_groups(double h) {
    const int shared = serial_tail;
    const ParticleView view{particles.data()};
#pragma omp parallel if (shared > 0)
    for (int g = 0; g < shared; ++g) {
        const GroupRange& range = group_ranges[g];
        project_share(distance_rows, range.distance_begin, range.distance_end, h, view);
        project_share(bending_rows, range.bending_begin, range.bending_end, h, view);
#pragma omp for schedule(static)
        for (int k = range.other_begin; k < range.other_end; ++k) other_order[k]->solve(*this, h);
    }
    for (int g = shared; g < static_cast<int>(group_ranges.size()); ++g) {
        const GroupRange& range = group_ranges[g];
        project_range(distance_rows, range.distance_begin, range.distance_end, h, view);
        project_range(bending_rows, range.bending_begin, range.bending_end, h, view);
        for (int k = range.other_begin; k < range.other_end; ++k) other_order[k]->solve(*this, h);
    }
}

// A whole substep's integration and passes when the main list is rows only. The team
// integrates the particles and copies positions and inverse masses into the packed bodies
// in one loop, stays together for every pass (walking the shared groups as its plan says,
// then one barrier before the small groups and the pins and attachments, which one thread
// solves in their order) and writes the positions back at the end. A pin or attachment
// reads and writes its own particle only, which is brought up to date around its solve.
// The integration is timed with the passes here.
void Solver::iterate_on_bodies(double h) {
    VORNU_PHASE(constraints);
    refresh_alphas(h);
    const int n = static_cast<int>(particles.size());
    bodies.resize(particles.size());
    const int shared = serial_tail;
    const int groups = static_cast<int>(group_ranges.size());
    const bool fetch_ahead = bodies.size() >= kFetchAheadBodies;
    if (iterations == 0) reset_lambdas();  // no pass comes to reset them
#pragma omp parallel if (shared > 0 || n >= kMinParallelLoop)
    {
#pragma omp single
        {
            if (team_size != omp_get_num_threads()) plan_team(omp_get_num_threads());
        }
        team_progress.reset(omp_get_thread_num());
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) {
            integrate(i, h);
            load_body(i);
        }
        for (int it = 0; it < iterations; ++it) {
            walk_shared_groups(it, h);
#pragma omp barrier
#pragma omp single
            {
                const BodyView view{bodies.data(), {it == 0, fetch_ahead}};
                for (int g = shared; g < groups; ++g) {
                    const GroupRange& range = group_ranges[g];
                    project_range(distance_rows, range.distance_begin, range.distance_end, h, view);
                    project_range(bending_rows, range.bending_begin, range.bending_end, h, view);
                }
                for (auto& pin : pins) solve_on_body(*pin, pin->get_particle_id(), h);
                for (auto& attachment : attachments) solve_on_body(*attachment, attachment->get_particle_id(), h);
            }
        }
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) store_body(i);
    }
}

// This thread's part of one iteration over the shared groups (see core/team_plan.h). The
// progress it publishes counts the groups of every iteration so far.
void Solver::walk_shared_groups(int iteration, double h) {
    if (tiles > 0) {
        walk_tiles(iteration, h);
        return;
    }
    const int threads = team_size;
    const int t = omp_get_thread_num();
    const int shared = serial_tail;
    const BodyView view{bodies.data(), {iteration == 0, bodies.size() >= kFetchAheadBodies}};
    for (int g = 0; g < shared; ++g) {
        const TeamShare& share = team_shares[static_cast<std::size_t>(g) * threads + t];
        project_range(distance_rows, share.distance_first, share.distance_edge, h, view);
        project_range(bending_rows, share.bending_first, share.bending_edge, h, view);
        const int* need = &team_needs[(static_cast<std::size_t>(g) * threads + t) * threads];
        for (int u = 0; u < threads; ++u) {
            if (u != t && need[u] > 0) team_progress.wait_for(u, iteration * shared + need[u]);
        }
        project_range(distance_rows, share.distance_edge, share.distance_last, h, view);
        project_range(bending_rows, share.bending_edge, share.bending_last, h, view);
        team_progress.publish(t, iteration * shared + g + 1);
    }
}

// Plans the walk for a team of `threads`. A row goes to the thread whose equal part of the
// particle indices holds its first particle, so that in every group a thread keeps to the
// same stretch of a cloth and the threads meet only along its borders. Then: which threads'
// rows touch each particle, each thread's inner rows put before its edge rows, and for each
// thread's edge rows the groups each other thread must have finished: one past the last
// earlier group in which that thread's rows touch one of their particles. Only particles
// that several threads touch are followed.
void Solver::plan_team(int threads) {
    const int n = static_cast<int>(particles.size());
    const int shared = serial_tail;
    team_shares.assign(static_cast<std::size_t>(shared) * threads, TeamShare{});
    team_size = threads;
    std::vector<int> owner(n, kUntouched);
    auto mark = [&](const auto& rows, int GroupRange::*begin, int GroupRange::*end) {
        for (int g = 0; g < shared; ++g) {
            for (int k = group_ranges[g].*begin; k < group_ranges[g].*end; ++k) {
                const int t = thread_of(rows[k], threads, n);
                for (int p : moved_by(rows[k])) owner[p] = owner[p] == kUntouched || owner[p] == t ? t : kSeveralThreads;
            }
        }
    };
    mark(distance_rows, &GroupRange::distance_begin, &GroupRange::distance_end);
    mark(bending_rows, &GroupRange::bending_begin, &GroupRange::bending_end);
    arrange_team_rows(distance_rows, Kind::distance, &GroupRange::distance_begin, &GroupRange::distance_end,
                      &TeamShare::distance_first, &TeamShare::distance_edge, &TeamShare::distance_last, owner);
    arrange_team_rows(bending_rows, Kind::bending, &GroupRange::bending_begin, &GroupRange::bending_end,
                      &TeamShare::bending_first, &TeamShare::bending_edge, &TeamShare::bending_last, owner);

    // Each particle that several threads touch gets a slot in `last`: per thread, the last
    // group so far whose rows of that thread touch it.
    int followed = 0;
    for (int& o : owner) o = o == kSeveralThreads ? followed++ : kUntouched;
    std::vector<int> last(static_cast<std::size_t>(followed) * threads, -1);
    team_needs.assign(static_cast<std::size_t>(shared) * threads * threads, 0);
    auto add_needs = [&](const auto& rows, int first, int end, int* need, int t) {
        for (int k = first; k < end; ++k) {
            for (int p : moved_by(rows[k])) {
                if (owner[p] == kUntouched) continue;  // only this thread touches p
                for (int u = 0; u < threads; ++u) {
                    if (u != t) need[u] = std::max(need[u], last[static_cast<std::size_t>(owner[p]) * threads + u] + 1);
                }
            }
        }
    };
    auto touch = [&](const auto& rows, int first, int end, int g, int t) {
        for (int k = first; k < end; ++k) {
            for (int p : moved_by(rows[k])) {
                if (owner[p] != kUntouched) last[static_cast<std::size_t>(owner[p]) * threads + t] = g;
            }
        }
    };
    for (int g = 0; g < shared; ++g) {
        for (int t = 0; t < threads; ++t) {
            const TeamShare& share = team_shares[static_cast<std::size_t>(g) * threads + t];
            int* need = &team_needs[(static_cast<std::size_t>(g) * threads + t) * threads];
            add_needs(distance_rows, share.distance_edge, share.distance_last, need, t);
            add_needs(bending_rows, share.bending_edge, share.bending_last, need, t);
        }
        for (int t = 0; t < threads; ++t) {
            const TeamShare& share = team_shares[static_cast<std::size_t>(g) * threads + t];
            touch(distance_rows, share.distance_first, share.distance_last, g, t);
            touch(bending_rows, share.bending_first, share.bending_last, g, t);
        }
    }
    team_progress.resize(threads);
    tiles = 0;
    if (threads == 1 && static_cast<std::size_t>(n) >= kFetchAheadBodies) plan_tiles();
}

// Lays each shared group's rows of one kind out thread by thread, and within a thread its
// inner rows (whose particles only it touches) before its edge rows, each part in its
// order.
template <class Row>
void Solver::arrange_team_rows(std::vector<Row>& rows, Kind kind, int GroupRange::*begin, int GroupRange::*end,
                               int TeamShare::*first, int TeamShare::*edge, int TeamShare::*last,
                               const std::vector<int>& owner) {
    const int threads = team_size;
    const int n = static_cast<int>(particles.size());
    // A row's place: 2 t for an inner row of thread t, 2 t + 1 for an edge row.
    auto place_of = [&](int k) {
        const int t = thread_of(rows[k], threads, n);
        for (int p : moved_by(rows[k])) {
            if (owner[p] != t) return 2 * t + 1;
        }
        return 2 * t;
    };
    lay_out_shared_groups(rows, kind, begin, end, 2 * threads, place_of, [&](int g, const std::vector<int>& at) {
        for (int t = 0; t < threads; ++t) {
            TeamShare& share = team_shares[static_cast<std::size_t>(g) * threads + t];
            share.*first = at[2 * t];
            share.*edge = at[2 * t + 1];
            share.*last = at[2 * t + 2];
        }
    });
}

// Lays each shared group's rows of one kind out by place, 0 to places - 1 (place(k) for the
// row at k before the move), each place's rows in their order, and tells record(g, at)
// where they now begin: at[p] for place p, at[places] at the group's end. The
// insertion-order index follows the rows. Rows of a group share no particle, so their
// order within it is free.
template <class Row, class Place, class Record>
void Solver::lay_out_shared_groups(std::vector<Row>& rows, Kind kind, int GroupRange::*begin, int GroupRange::*end,
                                   int places, Place&& place, Record&& record) {
    std::vector<int> list_index(rows.size());
    for (std::size_t k = 0; k < main_list.size(); ++k) {
        if (main_list[k].kind == kind) list_index[main_list[k].row] = static_cast<int>(k);
    }
    std::vector<int> at(static_cast<std::size_t>(places) + 1);
    std::vector<Row> laid;
    std::vector<int> laid_index;
    for (int g = 0; g < serial_tail; ++g) {
        const int b = group_ranges[g].*begin;
        const int e = group_ranges[g].*end;
        std::fill(at.begin(), at.end(), 0);
        for (int k = b; k < e; ++k) ++at[place(k) + 1];
        at[0] = b;
        for (int c = 0; c < places; ++c) at[c + 1] += at[c];
        record(g, at);
        laid.resize(e - b);
        laid_index.resize(e - b);
        for (int k = b; k < e; ++k) {
            const int to = at[place(k)]++ - b;
            laid[to] = rows[k];
            laid_index[to] = list_index[k];
        }
        for (int j = 0; j < e - b; ++j) {
            rows[b + j] = laid[j];
            main_list[laid_index[j]].row = b + j;
        }
    }
}

// One thread's walk of a pass over the shared groups, tile by tile: each tile's rows of
// every group, then the next tile's (see plan_tiles).
void Solver::walk_tiles(int iteration, double h) {
    const BodyView view{bodies.data(), {iteration == 0, bodies.size() >= kFetchAheadBodies}};
    const int shared = serial_tail;
    for (int k = 0; k < tiles; ++k) {
        for (int g = 0; g < shared; ++g) {
            const std::size_t at = static_cast<std::size_t>(g) * tiles + k;
            project_range(distance_rows, distance_tile_starts[at], distance_tile_starts[at + 1], h, view);
            project_range(bending_rows, bending_tile_starts[at], bending_tile_starts[at + 1], h, view);
        }
    }
}

// Plans a pass of one thread over the shared groups so that it works through the cloth a
// tile (kTileParticles consecutive particles) at a time: all groups on one tile's bodies,
// which stay in the core's cache, before the next tile. The groups' order is kept where it
// matters, particle by particle: every particle still meets the rows that move it in group
// order. The plan replays the walk: in tile k's turn of group g, a row of that group whose
// first particle lies in tile k, or one held back earlier, goes now if every row of an
// earlier group that moves one of its particles has gone; otherwise it is held back to the
// same group's turn in a later tile. In the last tile every row held back can go, since all
// rows of the earlier groups have gone by its turn.
void Solver::plan_tiles() {
    const int n = static_cast<int>(particles.size());
    const int shared = serial_tail;
    tiles = (n + kTileParticles - 1) / kTileParticles;
    const int distance_count = static_cast<int>(distance_rows.size());
    // Rows are numbered distance first, then bending; each particle's rows in group order.
    std::vector<int> first_row(static_cast<std::size_t>(n) + 1, 0);
    auto each_shared_row = [&](auto&& visit) {
        for (int g = 0; g < shared; ++g) {
            for (int r = group_ranges[g].distance_begin; r < group_ranges[g].distance_end; ++r) {
                visit(r, g, moved_by(distance_rows[r]));
            }
            for (int r = group_ranges[g].bending_begin; r < group_ranges[g].bending_end; ++r) {
                visit(distance_count + r, g, moved_by(bending_rows[r]));
            }
        }
    };
    each_shared_row([&](int, int, const auto& moved) {
        for (int p : moved) ++first_row[p + 1];
    });
    for (int p = 0; p < n; ++p) first_row[p + 1] += first_row[p];
    std::vector<int> rows_of(first_row[n]);
    std::vector<int> next(first_row.begin(), first_row.end() - 1);
    each_shared_row([&](int r, int, const auto& moved) {
        for (int p : moved) rows_of[next[p]++] = r;
    });
    std::copy(first_row.begin(), first_row.end() - 1, next.begin());

    // A row's particles, -1 where a distance row has none.
    auto particles_of = [&](int r) {
        if (r >= distance_count) return moved_by(bending_rows[r - distance_count]);
        const std::array<int, 2> pair = moved_by(distance_rows[r]);
        return std::array<int, 4>{pair[0], pair[1], -1, -1};
    };
    auto ready = [&](int r) {
        for (int p : particles_of(r)) {
            if (p >= 0 && rows_of[next[p]] != r) return false;
        }
        return true;
    };
    std::vector<int> tile_of_row(distance_count + bending_rows.size(), 0);
    std::vector<std::vector<int>> held(shared);
    std::vector<std::vector<int>> arriving(static_cast<std::size_t>(shared) * tiles);
    each_shared_row([&](int r, int g, const auto& moved) {
        arriving[static_cast<std::size_t>(g) * tiles + moved[0] / kTileParticles].push_back(r);
    });
    std::vector<int> still_held;
    for (int k = 0; k < tiles; ++k) {
        for (int g = 0; g < shared; ++g) {
            still_held.clear();
            auto turn = [&](int r) {
                if (!ready(r)) {
                    still_held.push_back(r);
                    return;
                }
                tile_of_row[r] = k;
                for (int p : particles_of(r)) {
                    if (p >= 0) ++next[p];
                }
            };
            for (int r : held[g]) turn(r);
            for (int r : arriving[static_cast<std::size_t>(g) * tiles + k]) turn(r);
            held[g].swap(still_held);
        }
    }
    std::size_t left_out = 0;
    for (const std::vector<int>& rows : held) left_out += rows.size();
    VORNU_ASSERT(left_out == 0, "the tiled plan left rows out");
    lay_out_by_tile(distance_rows, Kind::distance, &GroupRange::distance_begin, &GroupRange::distance_end,
                    tile_of_row, 0, distance_tile_starts);
    lay_out_by_tile(bending_rows, Kind::bending, &GroupRange::bending_begin, &GroupRange::bending_end, tile_of_row,
                    distance_count, bending_tile_starts);
}

// Lays each shared group's rows of one kind out by their tile in the plan, and records where
// each tile's rows begin (see tiles).
template <class Row>
void Solver::lay_out_by_tile(std::vector<Row>& rows, Kind kind, int GroupRange::*begin, int GroupRange::*end,
                             const std::vector<int>& tile_of_row, int offset, std::vector<int>& starts) {
    starts.assign(static_cast<std::size_t>(serial_tail) * tiles + 1, 0);
    lay_out_shared_groups(rows, kind, begin, end, tiles, [&](int k) { return tile_of_row[offset + k]; },
                          [&](int g, const std::vector<int>& at) {
                              std::copy(at.begin(), at.end(), starts.begin() + static_cast<std::ptrdiff_t>(g) * tiles);
                          });
}

void Solver::load_body(int i) {
    const Vector3& p = particles[i].get_position();
    bodies[i] = {{p[0], p[1], p[2]}, particles[i].get_inverse_mass()};
}

void Solver::store_body(int i) {
    const Body& body = bodies[i];
    particles[i].set_position(Vector3(body.position[0], body.position[1], body.position[2]));
}

void Solver::solve_on_body(Constraint& constraint, int i, double h) {
    store_body(i);
    constraint.solve(*this, h);
    load_body(i);
}

void Solver::solve_constraints(double h) {
    {
        VORNU_PHASE(constraints);
        refresh_alphas(h);
        if (!groups_valid) {
            solve_in_list_order(h);
        } else {
            solve_groups(h);
        }
    }
    VORNU_PHASE(pins);
    for (auto& pin : pins) pin->solve(*this, h);
    for (auto& attachment : attachments) attachment->solve(*this, h);
}

// Contacts between close particles not joined by a constraint. Only movable particles
// query (a NaN inverse mass counts as movable), and only partners of higher index are kept.
// A particle's candidate list stands in for its query (see ContactCandidates); all partners
// are measured before the first of them is solved. The lists are brought up to date and
// measured in parallel before the walk, which then passes over the quiet particles.
void Solver::solve_self_contacts(double thickness, double h) {
    const int n = static_cast<int>(particles.size());
    const double margin = candidate_margin(thickness);
    const bool kept = contact_candidates.taken_for(n, thickness, margin, neighbor_links);
    if (kept) contact_candidates.begin_pass(particles);
    if (!kept || contact_candidates.stale()) contact_candidates.build(particles, neighbors, thickness, margin, neighbor_links);
    contact_candidates.prepare_pass(particles, neighbors);
    for (int i = 0; i < n; ++i) {
        if (contact_candidates.passes_over(i)) continue;
        const Vector3& pos = particles[i].get_position();
        neighbor_buffer.clear();
        if (!contact_candidates.usable(i) ||
            !contact_candidates.contacts(i, spatial_hash.range_of(pos, thickness), spatial_hash, particles,
                                         neighbor_buffer)) {
            query_contacts(i, thickness);
        }
        for (int j : neighbor_buffer) solve_contact(i, j, thickness, h);
    }
}

// How far beyond the thickness the candidate lists reach. The margin only decides how long
// the lists stand, never a result. A thickness far below the particles' spacing (contacts
// made inert) would otherwise give a margin that the cloth's motion uses up within a
// substep; half a typical edge keeps such lists standing as long as a thickness like the
// spacing does, and they stay nearly empty. The mean edge follows the connections.
double Solver::candidate_margin(double thickness) {
    if (edge_links != neighbor_links) {
        double sum = 0.0;
        for (const DistanceRow& row : distance_rows) sum += row.rest_length;
        mean_edge = distance_rows.empty() ? 0.0 : sum / static_cast<double>(distance_rows.size());
        edge_links = neighbor_links;
    }
    const double by_edge = kCandidateEdgeShare * mean_edge;
    return std::isfinite(by_edge) ? std::max(kCandidateMargin * thickness, by_edge) : kCandidateMargin * thickness;
}

// The exact query itself, for a particle whose list cannot answer for it: the particles
// above i within the thickness, less its neighbours, in the hash's order.
void Solver::query_contacts(int i, double thickness) {
    spatial_hash.query(particles, particles[i].get_position(), thickness, neighbor_buffer, i + 1);
    const std::vector<int>& excluded = neighbors[i];
    neighbor_buffer.erase(std::remove_if(neighbor_buffer.begin(), neighbor_buffer.end(),
                                         [&](int j) { return std::binary_search(excluded.begin(), excluded.end(), j); }),
                          neighbor_buffer.end());
}

void Solver::solve_contact(int i, int j, double thickness, double h) {
    const bool real_masses = has_real_mass(i) && has_real_mass(j);
    ContactConstraint contact(i, j, thickness, collision_compliance, static_friction, dynamic_friction,
                              real_masses);
    contact.solve(*this, h);
    contact_candidates.moved(particles, i);
    contact_candidates.moved(particles, j);
}

}  // namespace Vornu
