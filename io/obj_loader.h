#pragma once
// Reads an OBJ file into vertex positions and triangle vertex indices (polygons are
// triangulated by the parser). Both lists are appended to.
#include <string>
#include <vector>

#include "core/types.h"
#include "scene/uv_layout.h"
#include "scene/vertex_groups.h"

namespace Vornu {

class OBJLoader {
public:
    OBJLoader() = delete;
    static bool load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices);
    // The same, also keeping the texture coordinates: every "vt" value in file order, and for
    // each triangle corner the value it names (`uvs` is replaced, the lists appended to). A
    // file whose corners do not all name an existing value gives an empty layout, with a
    // warning when some of them do name one.
    static bool load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices,
                     UVLayout& uvs);
    // The same, also keeping the named vertex groups (scene/vertex_groups.h; `groups` is
    // replaced): each "g" or "o" name with the vertices of its faces. Faces before the first
    // name, or under an empty one, belong to no group.
    static bool load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices,
                     UVLayout& uvs, VertexGroups& groups);
};

}  // namespace Vornu
