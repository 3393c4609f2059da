#pragma once

#include "Model/Records/ToolDefinition.hpp"
#include "Tools/Permissions/PathReadRule.hpp"

#include <filesystem>
#include <string_view>

namespace kestrune {

// Each judges what a call may read against a rule: where secrets are kept (CredentialPaths), or where the
// user's environment lives in the home (HomeEnvironmentReads). `secrets` names that rule.

// Whether a tool call (other than a shell command) could read a secret: a path its arguments name, at any
// depth, under a key that names a path or as text that starts like one ("/", "~", "./", "../", or a
// "file:" URI, whose whole tree a server may read), resolved
// against `folder` as the file tools resolve it. A search reads the whole tree under its "path" (the
// folder when it names none).
bool argumentsMayReadCredentials(const PathReadRule& secrets, const ToolDefinition& tool,
                                 std::string_view argumentsJSON, const std::filesystem::path& folder,
                                 const std::filesystem::path& userHome);

// Whether a shell command run in `folder` could read a secret, unless proven otherwise. Every word of
// every command in the line (and each part after "=" or ":", and an option's glued value) is taken as a
// path the way the shell would expand it: quotes removed, "~" and "~user" expanded, braces expanded,
// globs matched (PathReadRule::patternReaches). A "$" outside single quotes or a back quote can spell
// anything: true, as are "~-", "~N" and "~name" of no user, whose folders are the shell's own, and zsh's
// number glob "<N-M>". A recursive reader (rg, grep,
// find, git, ls -R…) reads the whole tree under each path and under the folder (for git, the work tree
// and git folders git itself places from where it starts: gitReadFolders); one told to follow links
// could reach anything: true.
bool commandMayReadCredentials(const PathReadRule& secrets, std::string_view command,
                               const std::filesystem::path& folder, const std::filesystem::path& userHome);

} // namespace kestrune
