/*
 * Checks a cloth material against the value ranges of the one model it uses.
 */
#include "scene/cloth_material.h"

#include "scene/value_ranges.h"

namespace Vornu {

void check_material(const ClothMaterial& m) {
    namespace ranges = value_ranges;
    // A compliance material's density has its own range, separate from the physical one; returning
    // here leaves the physical figures unread, even if they are out of range.
    if (!m.is_physical()) {
        check_value("density", m.density, ranges::kComplianceDensity);
        check_value("structural_compliance", m.structural_compliance, ranges::kCompliance);
        check_value("shear_compliance", m.shear_compliance, ranges::kCompliance);
        check_value("bending_compliance", m.bending_compliance, ranges::kCompliance);
        return;
    }
    // Checks run in field order, so the first bad figure is the one named.
    check_value("density", m.density, ranges::kPhysicalDensity);
    check_value("stretch_stiffness", m.stretch_stiffness, ranges::kStiffness);
    check_value("shear_stiffness", m.shear_stiffness, ranges::kStiffness);
    check_value("bending_rigidity", m.bending_rigidity, ranges::kBendingRigidity);
    check_value("damping", m.damping, ranges::kDamping);
}

}  // namespace Vornu
