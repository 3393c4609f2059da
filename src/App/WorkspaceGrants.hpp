#pragma once

#include "Support/Defaults.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::WorkspaceGrants {

// The workspace folders the user granted, oldest first, as stored in user defaults.
inline constexpr std::string_view grantedRootsKey = "kestrune.directWorkspaceRoots.v1";

// Entries that are not texts are skipped; a missing or malformed value reads as none.
std::vector<std::string> grantedPaths(const Defaults& defaults);

} // namespace kestrune::WorkspaceGrants
