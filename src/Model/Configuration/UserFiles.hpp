#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Replaces a file the user may have made or arranged by hand (config.toml, MEMORY.md,
// preferences.json), atomically like writeFileAtomically, but where a symbolic link points, so
// a dotfiles link keeps receiving the change, and with the file's own permissions, so a file
// kept private (it may hold server tokens) is never opened to others. A new file gets the usual
// mode. Throws std::system_error.
void rewriteUserFile(const std::filesystem::path& path, std::string_view bytes);

// The text of a note, skill or similar file the user keeps: nullopt unless it is a regular file
// that can be read (a pipe named like a note would block forever). Invalid UTF-8 is replaced
// where it stands, so one bad byte spoils only itself.
std::optional<std::string> readUserTextFile(const std::filesystem::path& path);

} // namespace kestrune
