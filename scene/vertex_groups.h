#pragma once
// Named vertex groups of a mesh cloth, as its OBJ file names them: each "g" or "o" name
// holds the vertices of the faces that follow it, once each, in ascending vertex order (so
// two groups of the same size pair up vertex by vertex in that order). A name that comes
// back later in the file adds its faces to the same group. A grid has no groups.
#include <map>
#include <string>
#include <vector>

namespace Vornu {

using VertexGroups = std::map<std::string, std::vector<int>>;

}  // namespace Vornu
