#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Commands refused outright, whatever the permission mode or sandbox profile.
namespace ShellSandboxPolicy {

// The refusal of the first rule the lower-cased command breaks; nullopt when it breaks none. First the
// fragments found anywhere (sudo, root deletes, disk formats and erases, service and firmware control, raw
// dd, the fork bomb): a plain substring search, so a fragment inside a word, a quoted text or a comment
// counts too. Then whole words, wherever they stand once quotes and backslashes are dropped (so `'su'` and
// `/bin/su` count, `sum` and `sudo` do not): the other ways to become root (pkexec, doas, su), the power
// commands (shutdown, reboot, poweroff, halt), and systemctl or loginctl with a power verb or its target
// later in the same simple command.
std::optional<std::string> refusalReason(std::string_view command);

} // namespace ShellSandboxPolicy

} // namespace kestrune
