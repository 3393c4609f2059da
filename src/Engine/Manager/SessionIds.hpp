#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Session ids as the manager keys its sessions: every id a caller hands in is checked and brought to
// one form first, so "ABC-1" and " abc-1" name the one session (and its one folder) that "abc-1" names.
namespace SessionIds {

// Trimmed and lower-cased; nullopt when what is left cannot name a session folder.
std::optional<std::string> normalized(std::string_view sessionId);

} // namespace SessionIds

} // namespace kestrune
