#pragma once
// Pin settings stored per cloth. The engine applies none of them itself; the host turns
// them into solver pins. LEFT_EDGE and RIGHT_EDGE select a side edge (lowest or highest
// world x), for a cloth hung from a vertical pole. INDICES and GROUP name the particles
// outright: `indices` holds their places in the cloth's own particle list (a grid's
// row-major index, a mesh's OBJ vertex); GROUP also keeps the name of the mesh's vertex
// group they were taken from, so that a scene written back names the group again.
#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene_defaults.h"

namespace Vornu {

enum PinMode : std::int32_t { NONE = 0, TOP_CORNERS = 1, BY_HEIGHT = 2, LEFT_EDGE = 3, RIGHT_EDGE = 4, INDICES = 5,
                              GROUP = 6 };

struct Pin {
    Pin() = default;
    Pin(PinMode mode, double compliance, double threshold)
        : mode(mode), compliance(compliance), threshold(threshold) {}

    PinMode mode = NONE;
    double compliance = scene_defaults::kPinCompliance;
    double threshold = scene_defaults::kPinThreshold;
    std::vector<int> indices;
    std::string group;
};

}  // namespace Vornu
