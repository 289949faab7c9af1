#pragma once
// Pulls two particles (usually of two cloth pieces) onto each other: a distance constraint
// with a rest length of 0, whose compliance is the base class's.
#include "core/constraints/distance.h"

namespace Vornu {

class StitchConstraint : public DistanceConstraint {
public:
    StitchConstraint(int id_a, int id_b, double compliance) : DistanceConstraint(id_a, id_b, 0.0, compliance) {}

    double get_compliance() const { return compliance; }
};

}  // namespace Vornu
