#pragma once

#include <filesystem>

namespace kestrune {

// Copies `source` (a file, or a folder with everything in it) under a short hidden name beside `target`,
// then renames the copy over `target`. A copy cut short never stands at `target`: a crash or a failure
// part-way leaves the old target, and a failure removes the partial copy. The hidden name is short, so
// it fits wherever the target's own name does, and listings that skip hidden entries never see it.
// Throws std::filesystem::filesystem_error.
void copyIntoPlace(const std::filesystem::path& source, const std::filesystem::path& target,
                   std::filesystem::copy_options options = std::filesystem::copy_options::recursive);

} // namespace kestrune
