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
#include <vector>

#include "core/implicit/implicit_euler.h"
#include "core/implicit/problem.h"
#include "core/implicit/surface_contacts.h"
#include "core/solver_method.h"
#include "core/surface_contacts/collider_surfaces.h"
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
    void step(const FrameContext& frame, double h);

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
    implicit::ContactSetting contact;
    // m/s, times the step, of the Newton tolerance (see gather_model).
    double tolerance_rate = 0.0;
};

}  // namespace Vornu
