#pragma once
// The sizes below which the core takes a state as degenerate and skips it, each named once
// with the reason it exists. They differ because they compare different quantities (a
// length, a squared area, a denominator); every trajectory depends on their values. The
// hinge's guards are relative to its size and live with it (core/constraints/hinge.h).
namespace Vornu::degenerate {

// Two points closer than this (m) have no direction between them: a distance, stitch, pin
// or attachment whose particle sits on its partner or target is left as it is.
constexpr double kCoincident = 1e-6;
// A substep shorter than this (s) is too short to bend anything: folds skip it.
constexpr double kShortestSubstep = 1e-6;
// A hinge edge shorter than this (m) has no axis to fold about.
constexpr double kShortestEdge = 1e-6;
// A wing whose normal e x (p - pA) has a squared length below this (m^4) has no plane.
constexpr double kSmallestWingNormal2 = 1e-8;
// A fold or volume constraint within this of its rest value is taken as satisfied.
constexpr double kSatisfied = 1e-6;
// A fold whose weighted gradient sum plus alpha is below this would be moved by an
// unbounded step.
constexpr double kSmallestFoldDenominator = 1e-8;
// One-particle projections and contacts: a denominator below this means immovable particles
// held stiffly, which nothing moves.
constexpr double kSmallestPointDenominator = 1e-12;
// Contacts: a squared distance below this (m^2) gives no normal, and a tangential slip or
// speed at or below this is no slip.
constexpr double kNoContactLength2 = 1e-12;
constexpr double kNoSlip = 1e-12;
// Volume: a particle whose gradient has no component above this is not moved.
constexpr double kNoVolumeGradient = 1e-12;
// A particle's velocity over a step shorter than this (s) is taken as zero: the quotient
// would be rounding noise over almost nothing.
constexpr double kShortestVelocityStep = 1e-7;

}  // namespace Vornu::degenerate
