#pragma once
// Writes the current shape of one cloth (its particles' positions and its triangles) as an
// OBJ file with %g numbers and 1-based local face numbers.
#include <string>

namespace Vornu {

class Cloth;
class Solver;

class OBJExporter {
public:
    static void export_obj(const std::string& filename, const Cloth& cloth, const Solver& solver);
};

}  // namespace Vornu
