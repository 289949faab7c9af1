#pragma once
// What the implicit solver steps, in plain arrays: the particles, the elastic elements
// between them and the points some of them are held to. It knows nothing of the rest of
// the engine; whoever owns the particles fills it in (core/implicit/implicit_method.cpp) and
// reads the positions and velocities back after a step.
//
// Units are SI: masses in kg, spring stiffness in N/m, hinge stiffness in N m per rad^2.
// Positions and velocities are three doubles per particle, x y z.
#include <vector>

namespace Vornu::implicit {

// E = k (|x_a - x_b| - rest)^2 / 2.
struct Spring {
    int a;
    int b;
    double stiffness;
    double rest;
};

// The fold of the two triangles (a, b, c) and (a, b, d) across their shared edge a-b:
// phi = 0 when they lie flat, growing as they fold either way (core/bending_constraint.h
// gives the angle and its gradient). E = k (phi - rest_fold)^2 / 2.
struct Hinge {
    int a;
    int b;
    int c;
    int d;
    double stiffness;
    double rest_fold;
};

// A particle held near a point: E = k (|x - target| - rest)^2 / 2, the target given per
// step (it may follow a moving body).
struct Anchor {
    int particle;
    double target[3];
    double stiffness;
    double rest;
};

// The parts that stand from step to step. A particle with no mass (0, or not a finite
// positive number) cannot be moved by anything: it is fixed where it is.
struct Model {
    std::vector<double> masses;          // one per particle, kg
    std::vector<double> damping_rates;   // one per particle, 1/s
    std::vector<Spring> springs;
    std::vector<Hinge> hinges;

    int particle_count() const { return static_cast<int>(masses.size()); }
};

// The parts given afresh for each step.
struct StepInput {
    std::vector<double> positions;       // 3 per particle, at the start of the step
    std::vector<double> velocities;      // 3 per particle, at the start of the step
    std::vector<double> accelerations;   // 3 per particle: the external forces over the mass
    // Particles carried to a point over the step and held there (pins and attachments of
    // no compliance): held[k] goes to held_at[3 k ..].
    std::vector<int> held;
    std::vector<double> held_at;
    std::vector<Anchor> anchors;
    // Particles whose Newton solve starts elsewhere than where they are (carried ahead of a
    // moving obstacle): carried[k] starts at carried_to[3 k ..]. Their inertia still counts
    // from positions.
    std::vector<int> carried;
    std::vector<double> carried_to;
};

}  // namespace Vornu::implicit
