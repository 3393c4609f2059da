#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Command fragments refused outright, whatever the permission mode or sandbox profile.
namespace ShellSandboxPolicy {

// The refusal of the first fragment found anywhere in the lower-cased command (sudo, root deletes, disk
// formats and erases, service and firmware control, raw dd, the fork bomb); nullopt when none is. A plain
// substring search: no tokens, quotes or word boundaries, so a fragment inside a word, a quoted text or a
// comment counts too.
std::optional<std::string> refusalReason(std::string_view command);

} // namespace ShellSandboxPolicy

} // namespace kestrune
