#pragma once
// Pin settings stored per cloth. The engine applies none of them itself; the host turns
// them into solver pins. LEFT_EDGE and RIGHT_EDGE select a side edge (lowest or highest
// world x), for a cloth hung from a vertical pole.
#include <cstdint>

#include "scene/scene_defaults.h"

namespace Vornu {

enum PinMode : std::int32_t { NONE = 0, TOP_CORNERS = 1, BY_HEIGHT = 2, LEFT_EDGE = 3, RIGHT_EDGE = 4 };

struct Pin {
    Pin() = default;
    Pin(PinMode mode, double compliance, double threshold)
        : mode(mode), compliance(compliance), threshold(threshold) {}

    PinMode mode = NONE;
    double compliance = scene_defaults::kPinCompliance;
    double threshold = scene_defaults::kPinThreshold;
};

}  // namespace Vornu
