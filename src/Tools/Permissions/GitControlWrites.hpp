#pragma once

#include "Model/Records/ToolDefinition.hpp"

#include <filesystem>
#include <string_view>

namespace kestrune {

// Whether writing `path` (absolute) could change what git runs or reads as configuration: anything in a
// repository's git folder (a part named ".git", or the git folders git places for `workspace`, such as
// the one a ".git" file names), a ".gitattributes", ".gitmodules" or ".gitconfig", the user's git
// folder under ~/.config and the system's /etc/gitconfig. Judged on the path as written and with its
// links followed.
bool writesGitControl(const std::filesystem::path& path, const std::filesystem::path& workspace,
                      const std::filesystem::path& userHome);

// Whether a call may write such a file: a file tool's named path (writesGitControl), or a shell command
// other than a read-only one (isSafeReadOnlyCommand) whose text names one (".git/", ".gitattributes",
// ".gitmodules", a git configuration file) or that sets git configuration (git config with a value,
// --add, --unset…, --edit). Such a call is asked about every time, whatever was granted.
bool callMayWriteGitControl(const ToolDefinition& tool, std::string_view command,
                            std::string_view argumentsJSON, const std::filesystem::path& workspace,
                            const std::filesystem::path& userHome);

} // namespace kestrune
