#pragma once
// Reads an OBJ file into vertex positions and triangle vertex indices (polygons are
// triangulated by the parser). Both lists are appended to.
#include <string>
#include <vector>

#include "core/types.h"

namespace Vornu {

class OBJLoader {
public:
    OBJLoader() = delete;
    static bool load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices);
};

}  // namespace Vornu
