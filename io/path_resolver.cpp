/*
 * Finds the file or folders a scene names, trying the working directory, then the referring file's
 * folder, then a process-wide data root. That root is held in a function-local static that
 * set_bundled_data_root writes and the resolvers read, so only calls made after a root is set see
 * it.
 */
#include "io/path_resolver.h"

#include <filesystem>
#include <system_error>

namespace Vornu {

namespace fs = std::filesystem;

namespace {

std::string& data_root() {
    static std::string root;
    return root;
}

// A candidate counts when something other than a folder is there; errors (no permission
// to look) count as absent.
bool is_file(const fs::path& candidate) {
    std::error_code error;
    return fs::exists(candidate, error) && !fs::is_directory(candidate, error);
}

}  // namespace

std::string resolve_path(const std::string& path, const std::string& referring_file) {
    const fs::path written(path);
    // A relative miss such as "a.obj" named by "scenes/s.json" next tries "scenes/a.obj", then
    // "<root>/a.obj".
    if (path.empty() || written.is_absolute() || is_file(written)) return path;
    const fs::path beside = fs::path(referring_file).parent_path() / written;
    if (is_file(beside)) return beside.string();
    if (!data_root().empty()) {
        const fs::path bundled = fs::path(data_root()) / written;
        if (is_file(bundled)) return bundled.string();
    }
    return path;
}

std::vector<std::string> resolve_folders(const std::string& folder, const std::string& referring_file) {
    // Every existing candidate is kept in order, not only the first.
    std::vector<fs::path> candidates{fs::path(folder), fs::path(referring_file).parent_path() / folder};
    if (!data_root().empty()) candidates.push_back(fs::path(data_root()) / folder);
    std::vector<std::string> found;
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_directory(candidate, error)) found.push_back(candidate.string());
    }
    return found;
}

void set_bundled_data_root(const std::string& root) { data_root() = root; }

const std::string& bundled_data_root() { return data_root(); }

}  // namespace Vornu
