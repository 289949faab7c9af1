#pragma once
// Pin settings stored per cloth. The engine applies none of them itself; the host turns
// them into solver pins.
#include <cstdint>

namespace Vornu {

enum PinMode : std::int32_t { NONE = 0, TOP_CORNERS = 1, BY_HEIGHT = 2 };

struct Pin {
    Pin() = default;
    Pin(PinMode mode_, double compliance_, double threshold_)
        : mode(mode_), compliance(compliance_), threshold(threshold_) {}

    PinMode mode = NONE;
    double compliance = 0.0;
    double threshold = 0.1;
};

}  // namespace Vornu
