#pragma once
// Texture coordinates of a cloth, kept per triangle corner as OBJ files give them: a list of
// (u, v) values, and for corner k of the cloth's triangle n the entry corners[3 n + k] of that
// list. A particle may carry several values where a seam cuts the texture. A grid's layout
// has one value per particle; a layout with no values means the cloth has none.
#include <vector>

namespace Vornu {

struct UV {
    double u = 0.0;
    double v = 0.0;
};

struct UVLayout {
    std::vector<UV> values;
    std::vector<int> corners;

    bool empty() const { return values.empty() && corners.empty(); }
};

}  // namespace Vornu
