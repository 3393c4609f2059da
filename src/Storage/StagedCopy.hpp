#pragma once

#include "Storage/WorkspaceWriter.hpp"

#include <filesystem>
#include <string_view>

namespace kestrune {

// Copies `source` (a file, or a folder with everything in it) under a short hidden name beside `target`,
// then renames the copy over `target`. A copy cut short never stands at `target`: a crash or a failure
// part-way leaves the old target, and a failure removes the partial copy. The hidden name is short, so
// it fits wherever the target's own name does, and listings that skip hidden entries never see it.
// Throws std::filesystem::filesystem_error.
void copyIntoPlace(const std::filesystem::path& source, const std::filesystem::path& target,
                   std::filesystem::copy_options options = std::filesystem::copy_options::recursive);

// Puts a copy of the file `source` at `target` (replacing a file or a folder there) without ever
// leaving anything beside the target, not even after a crash: the copy is made in `stagingFolder`, a
// folder of our own, and renamed into the target's folder, reached as WorkspaceWriter reaches it (never
// through a link; PlaceChangedError when the target or a folder on the way has become one). When that
// folder is on another file system, the copy is written by `acrossFileSystems`, which leaves nothing of
// ours behind either. Throws std::filesystem::filesystem_error.
void copyFileIntoPlace(const std::filesystem::path& source, const JudgedPlace& target,
                       const std::filesystem::path& stagingFolder, const WorkspaceWriter& acrossFileSystems);

// Whether a name is one of the staging copies made here, which a crash may leave behind.
bool isStagingCopyName(std::string_view name);

} // namespace kestrune
