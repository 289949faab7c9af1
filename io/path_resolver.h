#pragma once
// Where the loaders look for a file that a scene names (a physics or material preset, an
// OBJ mesh). A relative path is tried in three places, first hit wins:
//   1. as written, relative to the working directory, so every file that loads from there
//      keeps loading exactly as before;
//   2. next to the file that names it, so a folder of scenes and presets can be moved or
//      run from anywhere;
//   3. under the bundled data root, the folder that holds the engine's shipped
//      data/configs and data/meshes, so the shipped presets and meshes are found by a
//      scene in any folder.
// An absolute path is used as written. When no candidate is a file, the path comes back
// unchanged and the loader's own error names it as written.
#include <string>
#include <vector>

namespace Vornu {

std::string resolve_path(const std::string& path, const std::string& referring_file);
// The folders a relative folder path names in the same three places, in that order, those
// that exist.
std::vector<std::string> resolve_folders(const std::string& folder, const std::string& referring_file);

// Set once, when the Python module is imported; empty (no third candidate) until then.
void set_bundled_data_root(const std::string& root);
const std::string& bundled_data_root();

}  // namespace Vornu
