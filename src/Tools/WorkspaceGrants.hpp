#pragma once

#include "Support/Defaults.hpp"

#include <string>
#include <string_view>
#include <vector>

// The workspace folders the user allowed through the folder picker, kept in user defaults. The list
// records what the user chose and feeds the interface; it restricts no tool (`WorkspaceAccessStore`
// admits every path).
namespace kestrune::WorkspaceGrants {

// Standardised paths, oldest grant first.
inline constexpr std::string_view defaultsKey = "kestrune.directWorkspaceRoots.v1";

struct Grant {
    // As stored.
    std::string path;
    // The path's last component.
    std::string displayName;

    bool operator==(const Grant&) const = default;
};

// In stored order. Entries that are not texts are skipped; a missing or malformed value reads as none.
std::vector<Grant> grants(const Defaults& defaults);
// The stored paths sorted by plain byte order.
std::vector<std::string> grantedPaths(const Defaults& defaults);
// Stores `folderPath` standardised at the end of the list, dropping every entry that standardises
// to the same path: a folder granted again moves to the end and is never stored twice. Throws what
// the defaults throw.
void addGrant(Defaults& defaults, std::string_view folderPath);
// Drops every entry that standardises to `path`; the list is written back either way.
void revoke(Defaults& defaults, std::string_view path);
// The folder to treat as root for `path`: the path itself when it names a folder, else its parent
// (which need not exist). Standardised.
std::string workspaceRoot(std::string_view path);

} // namespace kestrune::WorkspaceGrants
