// OBJ reading through tinyobjloader with triangulation on. The vertex positions and the
// faces' vertex indices are kept, and on request the texture coordinates with the faces'
// texture indices and the vertex groups, from the names the library gives its shapes (one
// per "g" or "o" line; a "g" with several names is one group named by all of them, joined
// by blanks). Normals and materials are read by the library and dropped. The library
// parses numbers as floats; they are widened to doubles here. The library's warnings go to
// standard output and its errors to standard error, whatever the result, each line cut in the
// middle when long.
#include "io/obj_loader.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <type_traits>

#include <tiny_obj_loader.h>

#include "scene/message_text.h"

namespace Vornu {

namespace {
// The parser's text line by line, each cut in the middle when long (it quotes the path it
// could not open, and the lines it could not read).
std::string elide_lines(const std::string& text) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) out += (out.empty() ? "" : "\n") + elide_middle(line);
    return out;
}
}  // namespace

// The parser is compiled in its single-precision form (io/tiny_obj_loader_impl.cpp); a
// header configured for doubles here would read its arrays with the wrong layout.
static_assert(std::is_same<tinyobj::real_t, float>::value, "tinyobjloader must be the float build");

namespace {

struct ParsedObj {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
};

bool parse(const std::string& path, ParsedObj& parsed) {
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    const bool ok = tinyobj::LoadObj(&parsed.attrib, &parsed.shapes, &materials, &warn, &err, path.c_str(), nullptr,
                                     true, true);
    if (!warn.empty()) std::cout << "OBJ Warning: " << elide_lines(warn) << std::endl;
    if (!err.empty()) std::cerr << "OBJ Error: " << elide_lines(err) << std::endl;
    return ok;
}

void append_geometry(const ParsedObj& parsed, std::vector<Vector3>& positions, std::vector<int>& indices) {
    const std::vector<tinyobj::real_t>& vertices = parsed.attrib.vertices;
    const std::size_t vertex_count = vertices.size() / 3;
    positions.reserve(positions.size() + vertex_count);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        positions.emplace_back(vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]);
    }
    for (const tinyobj::shape_t& shape : parsed.shapes) {
        for (const tinyobj::index_t& index : shape.mesh.indices) indices.push_back(index.vertex_index);
    }
}

// The parser accepts a corner without a texture index (-1) and, with a warning, one past the
// last "vt"; neither can be textured, so such a file keeps no layout.
UVLayout texture_layout(const ParsedObj& parsed) {
    UVLayout layout;
    const std::vector<tinyobj::real_t>& texcoords = parsed.attrib.texcoords;
    const int count = static_cast<int>(texcoords.size() / 2);
    std::size_t unnamed = 0;
    for (const tinyobj::shape_t& shape : parsed.shapes) {
        for (const tinyobj::index_t& index : shape.mesh.indices) {
            if (index.texcoord_index < 0 || index.texcoord_index >= count) ++unnamed;
            layout.corners.push_back(index.texcoord_index);
        }
    }
    if (unnamed > 0 || count == 0) {
        if (unnamed < layout.corners.size()) {
            std::cout << "OBJ Warning: texture coordinates ignored: " << unnamed << " of " << layout.corners.size()
                      << " face corners name no texture coordinate" << std::endl;
        }
        return UVLayout{};
    }
    layout.values.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) layout.values.push_back(UV{texcoords[2 * t], texcoords[2 * t + 1]});
    return layout;
}

// A shape's faces name vertices the mesh may not have (the builders refuse those); a group
// keeps them as named, so that whoever uses it sees the same numbers.
VertexGroups vertex_groups(const ParsedObj& parsed) {
    VertexGroups groups;
    for (const tinyobj::shape_t& shape : parsed.shapes) {
        if (shape.name.empty()) continue;
        std::vector<int>& group = groups[shape.name];
        for (const tinyobj::index_t& index : shape.mesh.indices) group.push_back(index.vertex_index);
    }
    for (auto& entry : groups) {
        std::vector<int>& group = entry.second;
        std::sort(group.begin(), group.end());
        group.erase(std::unique(group.begin(), group.end()), group.end());
    }
    return groups;
}

}  // namespace

bool OBJLoader::load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices) {
    ParsedObj parsed;
    if (!parse(path, parsed)) return false;
    append_geometry(parsed, positions, indices);
    return true;
}

bool OBJLoader::load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices,
                     UVLayout& uvs) {
    ParsedObj parsed;
    if (!parse(path, parsed)) return false;
    append_geometry(parsed, positions, indices);
    uvs = texture_layout(parsed);
    return true;
}

bool OBJLoader::load(const std::string& path, std::vector<Vector3>& positions, std::vector<int>& indices,
                     UVLayout& uvs, VertexGroups& groups) {
    ParsedObj parsed;
    if (!parse(path, parsed)) return false;
    append_geometry(parsed, positions, indices);
    uvs = texture_layout(parsed);
    groups = vertex_groups(parsed);
    return true;
}

}  // namespace Vornu
