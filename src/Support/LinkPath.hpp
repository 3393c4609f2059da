#pragma once

#include <filesystem>
#include <optional>

namespace kestrune {

// Where a path leads on disk: made absolute, with every symbolic link on the way followed, a last one
// that dangles too (it names the file a write through it would create), and "." and ".." taken as the
// kernel takes them (after the link before them). Parts that do not exist are kept as written. None when
// the links loop or cannot be read.
std::optional<std::filesystem::path> pathWithLinksFollowed(const std::filesystem::path& path);

} // namespace kestrune
