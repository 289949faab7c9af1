#pragma once
// Density and the three compliances the cloth builders read. Shared by handle; changing a
// material after a build changes nothing already in the solver.

namespace Vornu {

struct ClothMaterial {
    ClothMaterial() = default;
    ClothMaterial(double density_, double structural, double shear, double bending)
        : density(density_), structural_compliance(structural), shear_compliance(shear),
          bending_compliance(bending) {}

    double density = 0.1;
    double structural_compliance = 1e-6;
    double shear_compliance = 1e-6;
    double bending_compliance = 0.01;
};

}  // namespace Vornu
