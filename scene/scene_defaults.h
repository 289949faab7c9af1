#pragma once
// A new world's settings, a new material's values and a new pin record's, named once.
// Preset and scene files that leave a key out take the same values, except where
// io/file_defaults.h says otherwise.

namespace Vornu::scene_defaults {

// World. Gravity is Earth's, along -y (the up axis is y); there is no wind.
inline constexpr double kGravityY = -9.81;
// kg/m^3, about a twelfth of air at sea level: the drag and lift a cloth feels stay gentle
// until the host asks for more.
inline constexpr double kAirDensity = 0.1;
// 2 cm: colliders keep particles this far from their surfaces, and particles closer than
// this to each other are pushed apart. It is well below the usual grid spacing (0.1 m), so
// a cloth at rest touches nothing of its own.
inline constexpr double kThickness = 0.02;

// Material, compliance model. kg/m^2: 100 g/m^2, a light woven fabric.
inline constexpr double kDensity = 0.1;
// Stretch and shear far stiffer than bending: cloth barely stretches but folds easily.
inline constexpr double kStructuralCompliance = 1e-6;
inline constexpr double kShearCompliance = 1e-6;
// Soft: a material made in code, or a scene fabric before its preset applies, drapes
// freely. A material preset without "bending" is stiffer (io/file_defaults.h).
inline constexpr double kBendingCompliance = 0.01;

// Pin record: a hard pin (no compliance); the by-height and side-edge modes take the
// particles within 10 cm of the cloth's top or side.
inline constexpr double kPinCompliance = 0.0;
inline constexpr double kPinThreshold = 0.1;

}  // namespace Vornu::scene_defaults
