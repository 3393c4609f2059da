#pragma once

#include "Tools/Permissions/PermissionGrantStore.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The folders the user allowed reads in with "Always allow this folder", kept as grant keys
// "read_folder::<folder>" beside the tools' and commands' own (PermissionGate::grantKey never makes a
// key of that form).
inline constexpr std::string_view readFolderKeyPrefix = "read_folder::";

std::string readFolderKey(const std::filesystem::path& folder);

// The folders among `keys`.
std::vector<std::filesystem::path> readFoldersIn(const std::set<std::string>& keys);

// The folders allowed everywhere, in the scope's project and in its session.
std::vector<std::filesystem::path> allowedReadFolders(const PermissionGrantStore& grants,
                                                      const std::optional<GrantScope>& scope);

} // namespace kestrune
