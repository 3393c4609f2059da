/*
 * Keeps the granted folders as one JSON array under a single defaults key. Nothing is cached: each
 * query reads the array anew, and each grant or revocation reads it, filters it and writes the
 * whole list back. Paths are compared in standardised form, while the entries that remain keep
 * their stored spelling.
 */
#include "Tools/WorkspaceGrants.hpp"

#include "Support/Files.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune::WorkspaceGrants {

namespace {

std::vector<std::string> storedPaths(const Defaults& defaults) {
    std::vector<std::string> paths;
    const auto stored = defaults.value(std::string(defaultsKey));
    if (!stored || !stored->is_array()) {
        return paths;
    }
    // Since changes write back what this returns, an entry that is not a string disappears from
    // the defaults at the next grant or revocation.
    for (const auto& entry : *stored) {
        if (entry.is_string()) {
            paths.push_back(entry.get<std::string>());
        }
    }
    return paths;
}

// Entries are compared by their standardised form: one stored by an older build keeps its spelling
// until it is granted again.
std::vector<std::string> withoutPath(std::vector<std::string> paths, const std::string& standardized) {
    std::erase_if(paths, [&](const std::string& entry) { return standardizedPath(entry) == standardized; });
    return paths;
}

void store(Defaults& defaults, const std::vector<std::string>& paths) {
    defaults.set(std::string(defaultsKey), Json(paths));
}

// A path ending in a slash has an empty file name, so "/ws/" and "/" are shown whole, while
// "/ws/app" gives "app".
std::string lastComponent(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

} // namespace

std::vector<Grant> grants(const Defaults& defaults) {
    std::vector<Grant> result;
    for (std::string& path : storedPaths(defaults)) {
        // The name must be taken before the path is moved into the grant on the next line.
        std::string name = lastComponent(path);
        result.push_back(Grant{std::move(path), std::move(name)});
    }
    return result;
}

std::vector<std::string> grantedPaths(const Defaults& defaults) {
    std::vector<std::string> paths = storedPaths(defaults);
    std::sort(paths.begin(), paths.end());
    return paths;
}

void addGrant(Defaults& defaults, std::string_view folderPath) {
    const std::string path = standardizedPath(folderPath);
    // Removing before appending is what moves a repeated grant: with "/a" and "/b" stored,
    // granting "/a" again leaves "/b", "/a".
    std::vector<std::string> paths = withoutPath(storedPaths(defaults), path);
    paths.push_back(path);
    store(defaults, paths);
}

void revoke(Defaults& defaults, std::string_view path) {
    store(defaults, withoutPath(storedPaths(defaults), standardizedPath(path)));
}

std::string workspaceRoot(std::string_view path) {
    const std::string standardized = standardizedPath(path);
    std::error_code error;
    // With the error code a path that is missing or cannot be examined counts as no folder instead
    // of throwing. "/ws/notes.txt" then gives "/ws".
    if (fs::is_directory(standardized, error)) {
        return standardized;
    }
    const std::string parent = fs::path(standardized).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

} // namespace kestrune::WorkspaceGrants
