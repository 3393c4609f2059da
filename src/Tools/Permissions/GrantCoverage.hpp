#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/ToolDefinition.hpp"
#include "Tools/Permissions/PermissionGrantStore.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrune {

// Whether a stored grant of the call's key may let it pass. A call that changes a file is covered only
// when the file lies inside the session's workspace or is the session's own plan file: the path it names
// (under "file_path", else "path"), resolved against the workspace with "~" expanded and every link on the
// way followed, as the write follows them. A session bound to no workspace has grants for such a call only
// when it names no path (the tool then refuses it itself). Every other call is covered. `judgedFile`, when
// given, is that file as the tool took it for its write (JudgedPlace), so the write and this judgement see
// the same file.
bool grantCoversCall(const ToolDefinition& tool, std::string_view argumentsJSON,
                     const std::optional<GrantScope>& scope, const ZoriPaths& paths,
                     const std::filesystem::path& userHome,
                     const std::optional<std::filesystem::path>& judgedFile = std::nullopt);

} // namespace kestrune
