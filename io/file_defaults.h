#pragma once
// What preset and scene files mean by a key they leave out, named once. Most keys take the
// value a new solver, world, material or pin record has; the few that differ do so on
// purpose and say why. A scene file's collider keys are with the collider kinds
// (io/collider_kinds.h).
#include "core/solver_defaults.h"
#include "scene/scene_defaults.h"

namespace Vornu::file_defaults {

// Physics preset. A preset without "substeps" runs 10, fewer than a new solver's 15: files
// written for the preset format rely on that count, so the two stay apart.
inline constexpr int kSubsteps = 10;
inline constexpr int kIterations = solver_defaults::kIterations;
// A preset without "solver" steps with solver_defaults::kMethod. The implicit solver
// converges within each step, so it needs neither substeps nor passes: one step per frame,
// and up to this many Newton iterations per step (it stops once they have converged,
// usually after two).
inline constexpr int kImplicitSubsteps = 1;
inline constexpr int kImplicitIterations = 10;
// A "collision" object without "thickness" restores the world's; an "environment" without
// "air_density" leaves the world's as it is.
inline constexpr double kThickness = scene_defaults::kThickness;

// Material preset, compliance model.
inline constexpr double kDensity = scene_defaults::kDensity;
inline constexpr double kStructuralCompliance = scene_defaults::kStructuralCompliance;
inline constexpr double kShearCompliance = scene_defaults::kShearCompliance;
// A preset without "bending" is a hundred times stiffer in bending than a material made in
// code (0.01). Preset files and callers each rely on their value, so neither follows the
// other.
inline constexpr double kBendingCompliance = 1e-4;
// Material preset, physical model: no velocity damping unless the preset gives a rate.
inline constexpr double kDamping = 0.0;

// Scene fabric. One without "material" loads this preset; one without "type" is a 10 x 10
// grid 0.1 m apart, a small cloth that builds at once. The scene header lists a grid's
// missing "rows", "cols" and "spacing" as 0, what the file says, not what is built.
inline constexpr const char* kMaterialPreset = "data/configs/materials/silk.json";
inline constexpr const char* kFabricType = "grid";
// A fabric without "name" is named "default"; the scene header lists it as "cloth". Scenes
// and listings are each relied on as they are.
inline constexpr const char* kFabricName = "default";
inline constexpr const char* kListedFabricName = "cloth";
inline constexpr int kGridRows = 10;
inline constexpr int kGridCols = 10;
inline constexpr double kGridSpacing = 0.1;
// A fabric without "pins" keeps the cloth's own pin record; a "pins" object without a key
// takes the record's value.
inline constexpr double kPinCompliance = scene_defaults::kPinCompliance;
inline constexpr double kPinThreshold = scene_defaults::kPinThreshold;
// A stitch without "compliance" is rigid, as Solver::add_stitch makes it.
inline constexpr double kStitchCompliance = 0.0;
// A mesh without "scale" keeps its file's size.
inline constexpr double kMeshScale = 1.0;

}  // namespace Vornu::file_defaults
