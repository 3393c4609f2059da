#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

// How a permission question names where a write lands when that is not where the call's path says (a
// link on the way, /proc/self/cwd): "notes.txt → ~/Documents/report.txt (outside the workspace)". The
// named path as the call wrote it; the file judged (JudgedPlace::file) inside the workspace relative to
// it, else under the home with "~", else whole. Empty when the judged file is the named path itself, the
// links of the workspace's or the home's own folders aside.
std::string writtenPlaceNote(std::string_view namedPath, const std::filesystem::path& judgedFile,
                             const std::filesystem::path& workspace, const std::filesystem::path& userHome);

} // namespace kestrune
