#pragma once
// The implicit solving method ("implicit" in core/solver_methods.cpp), and the one seam
// between the engine and core/implicit/: it reads the particle state and the constraint
// store into the method's plain problem (core/implicit/problem.h), runs the steps of a
// frame, and writes positions and velocities back after the world's forces. Nothing else
// of core/implicit/ knows the engine's types.
//
// Contacts are surfaces inside the step (core/implicit/surface_contacts.h): the cloths'
// triangles (the world's surface_triangles) against each other and against every
// obstacle's surface at its pose for the frame, kept the world's thickness apart by a
// barrier, with friction of the obstacle's coefficient, or of the settings' dynamic
// friction between cloth surfaces.
//
// A frame takes the solver's substeps as steps of equal length however fast the particles
// move: the step bound keeps the surfaces apart whatever the step's length.
//
// An obstacle that moved before the frame sweeps through it: each step sees its surface at
// the pose the move reaches by the step's end, and a particle the surface would overtake
// over the step (it comes within the thickness and a cell of the particle's place, seen from
// the moving obstacle) starts the step's solve carried along with it, where it keeps its gap
// to the surface; the solve then finds where it goes from there without crossing.
#include <vector>

#include "core/implicit/implicit_euler.h"
#include "core/implicit/problem.h"
#include "core/implicit/surface_contacts.h"
#include "core/solver_method.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/contact_search.h"
#include "core/surface_contacts/surface_mesh.h"

namespace Vornu {

class ConstraintStore;
class ParticleState;

class ImplicitMethod : public SolverMethod {
public:
    // A frame of delta_time in the settings' substeps (steps of equal length); iterations
    // bounds the Newton iterations of each step.
    void advance(const FrameContext& frame, double delta_time, const InterruptCheck& interrupt_check) override;

private:
    void gather_model(const ParticleState& particles, ConstraintStore& store, const SolverSettings& settings,
                      double h);
    void gather_holds(ConstraintStore& store, double h);
    void gather_surfaces(const ParticleState& particles, const SolverWorld& world, const SolverSettings& settings);
    double barrier_stiffness(double h) const;
    void place_moving_obstacles(const SolverWorld& world, double share);
    void carry_overtaken(const SolverWorld& world, double from, double to);
    template <class Carry>
    bool carry_what_the_carried_meet(std::vector<int>& carrier, const std::vector<Vector3>& start, Carry&& carry);
    // One step, over which the moving obstacles go from the share `from` of their move to `to`.
    void step(const FrameContext& frame, double h, double from, double to);

    implicit::ImplicitEuler euler;
    implicit::Model model;
    implicit::StepInput input;
    implicit::NewtonSettings newton;
    // 3 per particle: the velocities through the frame, and a step's end positions.
    std::vector<double> velocities;
    std::vector<double> positions;
    // The contacts' surfaces: the cloths' triangles as the mesh was built from them, and
    // the obstacles at the frame's pose.
    std::vector<int> triangles;
    std::vector<int> triangles_now;
    surface::SurfaceMesh mesh;
    surface::ColliderSurfaces colliders;
    std::vector<double> collider_points;
    // The obstacles that moved before the frame, and every obstacle's points at its pose.
    std::vector<int> moving_obstacles;
    std::vector<double> collider_points_at_pose;
    // The cloth's pairs over a carry ahead of moving obstacles (carry_overtaken).
    surface::ContactSearch carry_search;
    std::vector<surface::ContactPair> carry_pairs;
    implicit::ContactSetting contact;
    // m/s, times the step, of the Newton tolerance (see gather_model).
    double tolerance_rate = 0.0;
    // The mean spring length at rest, m.
    double mean_spring = 0.0;
};

}  // namespace Vornu
