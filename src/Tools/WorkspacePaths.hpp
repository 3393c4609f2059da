#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

// A tool's path argument as a path: a leading "~" or "~/" is the user's home folder, "~name" that
// user's; an absolute path stays as it is; anything else is appended to the workspace folder, with
// "." and ".." kept as written (messages quote the path the way the model wrote it). An empty path is
// the workspace folder itself. Nothing is checked or resolved on disk.
std::filesystem::path resolvePath(std::string_view path, const std::filesystem::path& cwd,
                                  const std::filesystem::path& userHome);

// Throws ToolError invalidArguments when a tool's path argument holds a NUL character: no file's name
// can, and the system would read the name only up to it, so "notes.txt\0.png" would open "notes.txt".
void requireNoNul(std::string_view path);

} // namespace kestrune
