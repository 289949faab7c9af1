// Particles, constraints, the spatial hash and the solver.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "core/constraints/attachment.h"
#include "core/constraints/bending.h"
#include "core/constraints/distance.h"
#include "core/particle.h"
#include "core/solver.h"
#include "core/self_contacts/spatial_hash.h"
#include "core/triangle.h"
#include "python/registration.h"
#include "scene/collider.h"
#include "scene/value_ranges.h"
#include "scene/world.h"

namespace Vornu::bind {

// The caller's Python list of ints, written in place by SpatialHash.query.
struct IndexListOut {
    // reinterpret_borrow adds a reference to the caller's own list object rather than copying it.
    // Appends made through this field are therefore visible to the Python caller after the call.
    py::list list;
};

}  // namespace Vornu::bind

namespace pybind11::detail {

// pybind11's stl caster would copy a Python list into a new container, which would hide in-place
// writes from the caller. This specialization keeps the original list object instead. It is used
// only for the out_neighbors argument of SpatialHash.query.
template <>
struct type_caster<Vornu::bind::IndexListOut> {
    PYBIND11_TYPE_CASTER(Vornu::bind::IndexListOut, const_name("list[int]"));

    // Only a real list is accepted; a tuple or other sequence fails. Every existing element must
    // also load as an int. If load fails, no overload matches and pybind11 raises TypeError. An
    // empty list passes, and the contents are cleared later anyway.
    bool load(handle src, bool convert) {
        if (!PyList_Check(src.ptr())) return false;
        for (handle item : reinterpret_borrow<list>(src)) {
            if (!make_caster<int>().load(item, convert)) return false;
        }
        value.list = reinterpret_borrow<list>(src);
        return true;
    }
    // Returns a new reference to the same list object, so converting back to Python gives the
    // caller's list rather than a copy.
    static handle cast(const Vornu::bind::IndexListOut& src, return_value_policy, handle) {
        return src.list.inc_ref();
    }
};

}  // namespace pybind11::detail

namespace Vornu::bind {

// Particles use the default holder and are passed by value. Solver.add_particle stores a copy, so
// changing this object afterwards does not affect the solver.
void register_particle(py::module_& m) {
    py::class_<Particle>(m, "Particle",
                         "A simulated point: position and previous position (m), whose difference is its "
                         "velocity, an inverse mass (1/kg) and an acceleration accumulator.")
        .def(py::init<const Vector3&>(), "A particle at rest at the given position (m), inverse mass 1.",
             py::arg("initial_pos"))
        .def("get_position", &Particle::get_position, "Returns the position in m.")
        .def("set_position", &Particle::set_position, "Sets the position (m) only.", py::arg("position"))
        .def("get_old_position", &Particle::get_old_position, "Returns the previous position in m.")
        .def("set_old_position", &Particle::set_old_position, "Sets the previous position (m) only.",
             py::arg("old_position"))
        .def("get_inverse_mass", &Particle::get_inverse_mass, "Returns the inverse mass in 1/kg (0: immovable).")
        .def("set_inverse_mass", &Particle::set_inverse_mass, "Sets the inverse mass in 1/kg, unchecked.",
             py::arg("inverse_mass"))
        .def("get_velocity", &Particle::get_velocity,
             "Returns (position - old position) / dt in m/s for a time step dt in s; zero below 1e-7 s.")
        .def("add_force", &Particle::add_force, "Adds force (N) times the inverse mass to the acceleration.",
             py::arg("force"))
        .def("integrate", &Particle::integrate,
             "Takes one damped Verlet step of dt seconds with the accumulated acceleration, then clears it.",
             py::arg("dt"));
}

void register_constraint(py::module_& m) {
    // No constructor is bound, so Constraint serves only as the Python base of the concrete
    // constraint classes below.
    py::class_<Constraint>(m, "Constraint",
                           "A stand-alone constraint of extended position-based dynamics; the solver never sees it.")
        .def("reset_lambda", &Constraint::reset_lambda, "Sets the accumulated multiplier to 0.");
}

void register_distance_constraint(py::module_& m) {
    // Arguments follow the constructor order: the two particle indices, then rest length, then
    // compliance.
    py::class_<DistanceConstraint, Constraint>(m, "DistanceConstraint",
                                               "Keeps two particles at a rest length.")
        .def(py::init<int, int, double, double>(),
             "Holds particles idA and idB at restLength (m) with the given compliance (inverse stiffness).",
             py::arg("idA"), py::arg("idB"), py::arg("restLength"), py::arg("compliance"));
}

void register_bending_constraint(py::module_& m) {
    // Arguments are the two hinge particles, the two wing particles, the rest angle and the
    // compliance, in that order.
    py::class_<BendingConstraint, Constraint>(m, "BendingConstraint",
                                              "Keeps the fold angle of two triangles sharing an edge.")
        .def(py::init<int, int, int, int, double, double>(),
             "Holds the hinge idA-idB with wings idC and idD at restAngle (rad) with the given compliance.",
             py::arg("idA"), py::arg("idB"), py::arg("idC"), py::arg("idD"), py::arg("restAngle"),
             py::arg("compliance"));
}

void register_attachment_constraint(py::module_& m) {
    // .none(false) makes pybind11 reject None for collider with TypeError before any constructor
    // runs. The two overloads are told apart by the third argument: an int selects a mesh vertex,
    // and a 3-vector selects a local anchor.
    py::class_<AttachmentConstraint, Constraint>(m, "AttachmentConstraint",
                                                 "Ties a particle to a point that moves with a collider.")
        .def(py::init<int, std::shared_ptr<Collider>, int, double, double>(),
             "Ties the particle to a mesh collider's vertex, at rest_length (m) with the given compliance.",
             py::arg("particle_id"), py::arg("collider").none(false), py::arg("target_vertex_id"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def(py::init<int, std::shared_ptr<Collider>, const Vector3&, double, double>(),
             "Ties the particle to an anchor given in the collider's own frame (m), at rest_length (m).",
             py::arg("particle_id"), py::arg("collider").none(false), py::arg("local_anchor"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def("get_particle_id", &AttachmentConstraint::get_particle_id, "Returns the tied particle's index.");
}

namespace {

// The query fills the caller's list in place: cleared, then the indices found appended.
void query_into(const SpatialHash& hash, const std::vector<Particle>& particles, const Vector3& pos,
                double radius, IndexListOut out_neighbors) {
    // The query runs before the list is cleared, so if query throws, the caller's list is left
    // unchanged.
    std::vector<int> found;
    hash.query(particles, pos, radius, found);
    // A null value passed to PyList_SetSlice deletes the whole slice. This empties the list in
    // place and keeps its identity, which assigning a new list would not.
    PyList_SetSlice(out_neighbors.list.ptr(), 0, PY_SSIZE_T_MAX, nullptr);
    for (int id : found) out_neighbors.list.append(id);
}

}  // namespace

void register_spatial_hash(py::module_& m) {
    // build must be called before query. A query reads the buckets from the most recent build, so
    // particles moved since then are found at their old cells.
    py::class_<SpatialHash>(m, "SpatialHash", "A hashed grid of cells over particles, for finding near ones.")
        .def(py::init<int, double>(), "An empty hash of table_size buckets and cells of cell_size (m).",
             py::arg("table_size"), py::arg("cell_size"))
        .def("build", &SpatialHash::build, "Sorts the particles into their cells' buckets.", py::arg("particles"))
        .def("query", &query_into,
             "Clears out_neighbors and fills it with the indices of the particles (those of the last build) "
             "closer than radius (m) to pos; one may appear more than once.",
             py::arg("particles"), py::arg("pos"), py::arg("radius"), py::arg("out_neighbors"));
}

namespace {

// Bulk access to the particle array as NumPy arrays: one row per particle, in index order.
// Every input array is checked against the particle count before anything changes.
using Vector3Getter = const Vector3& (Particle::*)() const;
using Vector3Setter = void (Particle::*)(const Vector3&);

// The member-function pointer lets positions and old positions share this loop. The result is a
// new (N, 3) array, with row i taken from particle i. With no particles, the shape is (0, 3).
py::array_t<double> rows_of(const Solver& solver, Vector3Getter get) {
    const auto& particles = solver.get_particles();
    py::array_t<double> out({static_cast<py::ssize_t>(particles.size()), py::ssize_t{3}});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Vector3& p = (particles[i].*get)();
        for (int k = 0; k < 3; ++k) view(i, k) = p[k];
    }
    return out;
}

void check_rows(const py::array_t<double, py::array::forcecast>& rows, std::size_t count, const char* what) {
    // Because of forcecast, an int or float32 array arrives already converted to double. For four
    // particles, the message reads "positions must have shape (4, 3)".
    if (rows.ndim() != 2 || rows.shape(1) != 3 || static_cast<std::size_t>(rows.shape(0)) != count) {
        throw py::value_error(std::string(what) + " must have shape (" + std::to_string(count) + ", 3)");
    }
}

void set_rows_of(Solver& solver, const py::array_t<double, py::array::forcecast>& rows, Vector3Setter set,
                 const char* what) {
    // The shape check runs before any write, so a wrong array leaves every particle untouched.
    // Values are not checked for finiteness here, unlike set_velocities.
    auto& particles = solver.get_particles();
    check_rows(rows, particles.size(), what);
    auto view = rows.unchecked<2>();
    for (std::size_t i = 0; i < particles.size(); ++i) (particles[i].*set)(Vector3(view(i, 0), view(i, 1), view(i, 2)));
}

// Returns a copy. Writing to the returned array does not move any particle.
py::array_t<double> positions_of(const Solver& solver) { return rows_of(solver, &Particle::get_position); }

void set_positions_of(Solver& solver, const py::array_t<double, py::array::forcecast>& positions) {
    set_rows_of(solver, positions, &Particle::set_position, "positions");
}

// Old positions are what velocities_of subtracts from positions.
py::array_t<double> old_positions_of(const Solver& solver) { return rows_of(solver, &Particle::get_old_position); }

void set_old_positions_of(Solver& solver, const py::array_t<double, py::array::forcecast>& old_positions) {
    set_rows_of(solver, old_positions, &Particle::set_old_position, "old_positions");
}

py::array_t<double> inverse_masses_of(const Solver& solver) {
    // Returns a new (N,) array in particle order.
    const auto& particles = solver.get_particles();
    py::array_t<double> out(static_cast<py::ssize_t>(particles.size()));
    auto view = out.mutable_unchecked<1>();
    for (std::size_t i = 0; i < particles.size(); ++i) view(i) = particles[i].get_inverse_mass();
    return out;
}

void set_inverse_masses_of(Solver& solver, const py::array_t<double, py::array::forcecast>& inverse_masses) {
    // Values are stored without any range check. A 0 makes the particle immovable, as
    // get_inverse_mass documents.
    auto& particles = solver.get_particles();
    if (inverse_masses.ndim() != 1 || static_cast<std::size_t>(inverse_masses.shape(0)) != particles.size()) {
        throw py::value_error("inverse_masses must have shape (" + std::to_string(particles.size()) + ",)");
    }
    auto view = inverse_masses.unchecked<1>();
    for (std::size_t i = 0; i < particles.size(); ++i) particles[i].set_inverse_mass(view(i));
}

// Velocity is the last substep's displacement over its length (Solver::get_velocity_step):
// setting one puts the old position that far behind the current one, so the next update
// starts from it when it runs substeps of that length.
py::array_t<double> velocities_of(const Solver& solver) {
    // Example: with 15 substeps of a 1/60 s frame, h is 1/900 s. A particle at y = 1.0 with an old
    // y of 0.99 then reads 0.01 × 900 = 9 m/s.
    const auto& particles = solver.get_particles();
    const double h = solver.get_velocity_step();
    py::array_t<double> out({static_cast<py::ssize_t>(particles.size()), py::ssize_t{3}});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Vector3 v = (particles[i].get_position() - particles[i].get_old_position()) / h;
        for (int k = 0; k < 3; ++k) view(i, k) = v[k];
    }
    return out;
}

void set_velocities_of(Solver& solver, const py::array_t<double, py::array::forcecast>& velocities) {
    // The finite check covers every row before any old position changes, so a NaN or infinity in
    // the last row still leaves all particles as they were.
    auto& particles = solver.get_particles();
    check_rows(velocities, particles.size(), "velocities");
    auto view = velocities.unchecked<2>();
    for (std::size_t i = 0; i < particles.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            if (std::isfinite(view(i, k))) continue;
            throw py::value_error("velocities must be finite: row " + std::to_string(i) + " is not");
        }
    }
    const double h = solver.get_velocity_step();
    // Example: with h = 1/900 s, y = 1 and v = (0, -2, 0), the old y becomes 1 + 2/900 ≈ 1.00222.
    // velocities_of then reads (1 − 1.00222) × 900 = −2 back.
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Vector3 v(view(i, 0), view(i, 1), view(i, 2));
        particles[i].set_old_position(particles[i].get_position() - v * h);
    }
}

// kg per particle: 1 / inverse mass, infinite for a particle the solver never moves (inverse
// mass 0 or below).
py::array_t<double> masses_of(const Solver& solver) {
    // Example: an inverse mass of 0.5 gives 2 kg. An inverse mass of 0 or below gives infinity
    // rather than dividing by zero.
    const auto& particles = solver.get_particles();
    py::array_t<double> out(static_cast<py::ssize_t>(particles.size()));
    auto view = out.mutable_unchecked<1>();
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const double w = particles[i].get_inverse_mass();
        view(i) = w <= 0.0 ? std::numeric_limits<double>::infinity() : 1.0 / w;
    }
    return out;
}

// Puts the listed particles at new positions and shifts their old positions by the same
// amount: velocity is the difference of the two, so the particles keep the velocity they
// had instead of picking up the jump as motion.
void move_particles_of(Solver& solver, const py::array_t<long long, py::array::forcecast>& indices,
                       const py::array_t<double, py::array::forcecast>& positions) {
    // Indices are cast to long long, so a negative value survives conversion and is caught by the
    // range check below.
    auto& particles = solver.get_particles();
    if (indices.ndim() != 1) throw py::value_error("indices must be one-dimensional");
    const auto count = static_cast<std::size_t>(indices.shape(0));
    check_rows(positions, count, "positions");
    auto ids = indices.unchecked<1>();
    // Every index is checked before any particle moves, so one bad index raises IndexError and
    // changes nothing.
    for (std::size_t k = 0; k < count; ++k) {
        if (ids(k) < 0 || static_cast<std::size_t>(ids(k)) >= particles.size()) {
            throw py::index_error("particle index " + std::to_string(ids(k)) + " is out of range for " +
                                  std::to_string(particles.size()) + " particles");
        }
    }
    auto view = positions.unchecked<2>();
    // Example: a particle at (0, 0, 0) with old position (0, −0.01, 0), moved to (1, 0, 0), gets
    // old position (1, −0.01, 0). The displacement, and so the velocity, is kept. A repeated index
    // is applied in turn: the last target wins and the displacement is still kept.
    for (std::size_t k = 0; k < count; ++k) {
        Particle& particle = particles[static_cast<std::size_t>(ids(k))];
        const Vector3 target(view(k, 0), view(k, 1), view(k, 2));
        particle.set_old_position(particle.get_old_position() + (target - particle.get_position()));
        particle.set_position(target);
    }
}

// Runs the interpreter's pending signal handlers between substeps, so a long frame answers
// Ctrl-C: the KeyboardInterrupt (or whatever a handler raises) leaves update() as it is.
void raise_pending_signals() {
    // PyErr_CheckSignals returns nonzero with the Python error already set. error_already_set
    // captures that error and unwinds through Solver::update, so Python sees the handler's
    // exception.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// The frame step is checked here, where Python reaches the solver: the core knows no ranges.
void update_interruptible(Solver& solver, World& world, double delta_time) {
    // check_value rejects a bad delta_time before the solver runs. Only the frame step is checked
    // here; substeps and iterations are passed through unchecked.
    check_value("delta_time", delta_time, value_ranges::kFrameStep);
    solver.update(world, delta_time, raise_pending_signals);
}

// The solver attaches to any obstacle; from Python a particle follows one of the scene's
// colliders.
void attach_to_vertex(Solver& solver, int particle_id, std::shared_ptr<Collider> collider, int target_vertex_id,
                      double compliance, double rest_length) {
    // The collider is moved into the solver, which keeps it alive through its shared_ptr. These
    // wrappers exist so the Python signature takes a scene Collider.
    solver.add_attachment(particle_id, std::move(collider), target_vertex_id, compliance, rest_length);
}

void attach_to_local_anchor(Solver& solver, int particle_id, std::shared_ptr<Collider> collider,
                            const Vector3& local_anchor, double compliance, double rest_length) {
    // The anchor is given in the collider's own frame, so it follows the collider's pose as the
    // collider moves.
    solver.add_attachment_local(particle_id, std::move(collider), local_anchor, compliance, rest_length);
}

std::vector<std::tuple<int, int, double>> stitch_list(const Solver& solver) {
    // Each StitchRecord becomes an (a, b, compliance) tuple, in the order get_stitches returns
    // them. pybind11 turns the tuples into a Python list.
    std::vector<std::tuple<int, int, double>> stitches;
    for (const StitchRecord& stitch : solver.get_stitches()) {
        stitches.emplace_back(stitch.a, stitch.b, stitch.compliance);
    }
    return stitches;
}

}  // namespace

// The shared_ptr holder lets Python keep the solver alive. update takes the World by reference, so
// it uses that world's current forces and colliders. get_particles returns copies, so changes to
// the cloth must go through set_positions, move_particles or the other setters.
void register_solver(py::module_& m) {
    py::class_<Solver, std::shared_ptr<Solver>>(
        m, "Solver",
        "The simulation: owns every particle and constraint and advances them a frame at a time in equal "
        "substeps with its solving method (extended position-based dynamics, \"xpbd\", unless set).")
        .def(py::init<>(), "An empty solver with 15 substeps and 2 iterations per substep.")
        .def("update", &update_interruptible,
             "Advances one frame of delta_time seconds with the world's forces, colliders and thickness; Ctrl-C "
             "ends it between substeps.",
             py::arg("world"), py::arg("delta_time"))
        .def("clear", &Solver::clear, "Removes every particle and constraint; time and frame start again at 0.")
        .def("add_particle", &Solver::add_particle, "Adds a copy of the particle; returns its index.",
             py::arg("particle"))
        .def("get_particles", [](const Solver& s) { return s.get_particles(); },
             "Returns copies of all particles, as a list.")
        .def("set_substeps", &Solver::set_substeps, "Sets the number of substeps per frame.", py::arg("substeps"))
        .def("set_iterations", &Solver::set_iterations, "Sets the constraint passes per substep.",
             py::arg("iterations"))
        .def("get_iterations", &Solver::get_iterations, "Returns the constraint passes per substep.")
        .def("get_substeps", &Solver::get_substeps, "Returns the number of substeps per frame.")
        .def("get_time", &Solver::get_time, "Returns the simulated time in s.")
        .def("get_frame", &Solver::get_frame, "Returns the number of frames run.")
        .def("add_distance_constraint", &Solver::add_distance_constraint,
             "Keeps particles p1 and p2 at their current distance, with the given compliance.", py::arg("p1"),
             py::arg("p2"), py::arg("compliance"))
        .def("add_bending_constraint", &Solver::add_bending_constraint,
             "Keeps the fold of hinge p1-p2 with wings p3 and p4 at rest_angle (rad), with the given compliance.",
             py::arg("p1"), py::arg("p2"), py::arg("p3"), py::arg("p4"), py::arg("rest_angle"),
             py::arg("compliance"))
        .def("add_volume_constraint", &Solver::add_volume_constraint,
             "Keeps the volume the closed triangles enclose; returns that rest volume in m^3, measured on the "
             "given particles.",
             py::arg("triangles"), py::arg("particles"), py::arg("compliance"))
        .def("add_pin", &Solver::add_pin, "Holds a particle at target_position (m), with the given compliance.",
             py::arg("particle_id"), py::arg("target_position"), py::arg("compliance") = 0.0)
        .def("unpin", &Solver::unpin, "Removes every pin of the particle.", py::arg("particle_id"))
        .def("add_stitch", &Solver::add_stitch, "Sews two particles together (rest length 0), with the compliance.",
             py::arg("idA"), py::arg("idB"), py::arg("compliance") = 0.0)
        .def("add_attachment", &attach_to_vertex,
             "Ties a particle to a mesh collider's vertex, at rest_length (m) with the given compliance.",
             py::arg("particle_id"), py::arg("collider").none(false), py::arg("target_vertex_id"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def("add_attachment_local", &attach_to_local_anchor,
             "Ties a particle to an anchor in the collider's own frame (m), at rest_length (m).",
             py::arg("particle_id"), py::arg("collider").none(false), py::arg("local_anchor"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def("remove_attachment", &Solver::remove_attachment, "Removes every attachment of the particle.",
             py::arg("particle_id"))
        .def("soft_reset", &Solver::soft_reset,
             "Puts every particle back where it was added, at rest; time and frame start again at 0.")
        .def("set_collision_compliance", &Solver::set_collision_compliance,
             "Sets the compliance of the cloth's contacts with itself.", py::arg("compliance"))
        .def("get_positions", &positions_of, "Returns the positions as an (N, 3) float64 array in m.")
        .def("set_positions", &set_positions_of, "Sets the positions from an (N, 3) array in m.",
             py::arg("positions"))
        .def("get_old_positions", &old_positions_of,
             "Returns the previous positions (before the last substep) as an (N, 3) float64 array in m.")
        .def("set_old_positions", &set_old_positions_of, "Sets the previous positions from an (N, 3) array in m.",
             py::arg("old_positions"))
        .def("get_inverse_masses", &inverse_masses_of, "Returns the inverse masses as an (N,) float64 array in 1/kg.")
        .def("set_inverse_masses", &set_inverse_masses_of, "Sets the inverse masses from an (N,) array in 1/kg.",
             py::arg("inverse_masses"))
        .def("move_particles", &move_particles_of,
             "Moves the listed particles to new positions (m), shifting their previous positions alike so "
             "they keep their velocity.",
             py::arg("indices"), py::arg("positions"))
        .def("get_constraint_count", &Solver::get_constraint_count,
             "Returns the length of the main constraint list (pins and attachments aside).")
        .def("get_velocities", &velocities_of,
             "Returns the velocities as an (N, 3) float64 array in m/s: (position - old position) over "
             "get_velocity_step().")
        .def("set_velocities", &set_velocities_of,
             "Sets velocities in m/s from a finite (N, 3) array: each old position goes get_velocity_step() "
             "times it behind the position.",
             py::arg("velocities"))
        .def("get_velocity_step", &Solver::get_velocity_step,
             "Returns the substep length in s velocities refer to: the last update's, or before any update a "
             "1/60 s frame's.")
        .def("get_masses", &masses_of,
             "Returns the masses as an (N,) float64 array in kg; inf for a particle that never moves.")
        .def("set_method", &Solver::set_method,
             "Sets the solving method by name (one of method_names()); particles, constraints, settings, frame "
             "and time stay. ValueError for an unknown name.",
             py::arg("name"))
        .def("get_method", &Solver::get_method, "Returns the name of the solving method (\"xpbd\" unless set).")
        .def_static("method_names", &Solver::method_names, "Returns the names of the solving methods, in order.")
        .def("get_stitches", &stitch_list,
             "Returns every stitch in the order added, as (particle a, particle b, compliance) tuples.");
}

}  // namespace Vornu::bind
