/*
 * Reads the granted folders from the defaults afresh on each call, in stored order; duplicates
 * stay, and whether a folder exists is not checked.
 */
#include "App/WorkspaceGrants.hpp"

namespace kestrune::WorkspaceGrants {

std::vector<std::string> grantedPaths(const Defaults& defaults) {
    std::vector<std::string> paths;
    const auto stored = defaults.value(std::string(grantedRootsKey));
    if (!stored || !stored->is_array()) {
        return paths;
    }
    for (const auto& entry : *stored) {
        if (entry.is_string()) {
            paths.push_back(entry.get<std::string>());
        }
    }
    return paths;
}

} // namespace kestrune::WorkspaceGrants
