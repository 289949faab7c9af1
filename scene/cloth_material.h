#pragma once
// What the cloth builders read from a material. Shared by handle; changing a material after
// a build changes nothing already in the solver.
//
// Two models. Under the compliance model (the default) the builders take the density and
// the three compliances as they are, on top of a base mass per particle. Under the physical
// model they derive every mass from the density alone and every constraint's compliance from
// SI material figures and the constraint's own geometry, so that a material behaves the same
// at any grid resolution; the compliances play no part.
#include <cstdint>

#include "scene/scene_defaults.h"

namespace Vornu {

enum class FabricModel : std::int32_t { COMPLIANCE = 0, PHYSICAL = 1 };

struct ClothMaterial {
    ClothMaterial() = default;
    ClothMaterial(double density, double structural, double shear, double bending)
        : density(density), structural_compliance(structural), shear_compliance(shear),
          bending_compliance(bending) {}

    double density = scene_defaults::kDensity;  // kg/m^2
    double structural_compliance = scene_defaults::kStructuralCompliance;
    double shear_compliance = scene_defaults::kShearCompliance;
    double bending_compliance = scene_defaults::kBendingCompliance;

    FabricModel model = FabricModel::COMPLIANCE;
    // Physical model only. Tensile and in-plane shear stiffness per unit width (N/m, force
    // per unit width per unit strain, shear strain in radians), flexural rigidity per unit
    // width (N m, the figure of the cantilever test) and the velocity damping rate (1/s).
    double stretch_stiffness = 0.0;
    double shear_stiffness = 0.0;
    double bending_rigidity = 0.0;
    double damping = 0.0;

    bool is_physical() const { return model == FabricModel::PHYSICAL; }
};

// std::invalid_argument naming the first figure the builders cannot build with, by its field
// name, against the ranges of scene/value_ranges.h: the density and the three compliances of
// a compliance material, the density, stiffnesses, bending rigidity and damping rate of a
// physical one. The figures the model does not read are not looked at.
void check_material(const ClothMaterial& material);

}  // namespace Vornu
