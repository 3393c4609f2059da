#pragma once

#include <cstdint>
#include <filesystem>

namespace kestrune {

// A fork's own snapshots: the source's prompts that the fork's conversation holds (the source's prompts
// `firstPrompt` to `firstPrompt + promptCount - 1`, renumbered from 0 as the fork counts them) and the
// source's record of the files it left, so a rewind of the fork puts files back as the source's would.
// Snapshot files are never changed in place, so they are shared by hard links where the file system
// allows, else copied. Never throws: a prompt left uncopied is one whose snapshot the fork lacks.
void copyRewindSnapshots(const std::filesystem::path& sourceRewind, const std::filesystem::path& forkRewind,
                         std::int64_t firstPrompt, std::int64_t promptCount);

} // namespace kestrune
