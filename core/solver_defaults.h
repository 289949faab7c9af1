#pragma once
// A new solver's settings, named once. A physics preset that leaves out "substeps" sets a
// different count on purpose (io/file_defaults.h).

namespace Vornu::solver_defaults {

// The method a new solver steps with (core/solver_methods.h): extended position-based
// dynamics.
inline constexpr const char* kMethod = "xpbd";

// 15 substeps of a 1/60 s frame: h = 1/900 s. XPBD converges better with short substeps
// than with more passes over a long one, so two constraint passes per substep suffice.
inline constexpr int kSubsteps = 15;
inline constexpr int kIterations = 2;
// The frame a solver's velocities are measured over before it has run one (get_velocity_step).
inline constexpr double kFrameStep = 1.0 / 60.0;

// Self-contacts are meant to be near-rigid: this compliance lies far below those cloths
// are built with, so a contact wins over the stretch it meets.
inline constexpr double kCollisionCompliance = 1e-9;
// Cloth on cloth grips moderately; static and dynamic alike, and not settable.
inline constexpr double kContactFriction = 0.3;

// The self-contact hash: a prime number of buckets spreads the cells' hashes evenly. The
// cell size is replaced by the world's thickness before every build, so this one serves
// only a hash that has never been built.
inline constexpr int kHashTableSize = 10007;
inline constexpr double kHashCellSize = 0.08;

}  // namespace Vornu::solver_defaults
