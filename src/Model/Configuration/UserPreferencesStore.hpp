#pragma once

#include "Model/Configuration/UserPreferences.hpp"
#include "Model/Configuration/ZoriPaths.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// preferences.json (the source of truth) and its mirror, the managed "## Preferences" section
// of MEMORY.md. Neither file is ever replaced when it exists but cannot be read as expected:
// the user's hand-written text is worth more than the mirror.
namespace UserPreferencesStore {

std::filesystem::path preferencesFileURL(const ZoriPaths& paths);
std::filesystem::path memoryFileURL(const ZoriPaths& paths);

// preferences.json, else what MEMORY.md implies, else the defaults. Writes nothing; a
// preferences.json that exists but does not decode is reported on the console.
UserPreferences load(const ZoriPaths& paths);
std::optional<UserPreferences> importFromMemoryFile(const ZoriPaths& paths);

// Why the existing preferences.json cannot be taken (unreadable or not decodable); nullopt when
// it is missing or fine.
std::optional<std::string> preferencesFileProblem(const ZoriPaths& paths);

// Writes preferences.json, then the memory file's section. Refuses (false, reported on the
// console) while preferences.json holds something it cannot read.
bool save(const ZoriPaths& paths, const UserPreferences& preferences);

// The managed section: header, comment line and one bullet line each, no final line feed.
std::string preferencesSection(const UserPreferences& preferences);
// The memory text with the managed section replaced or appended.
std::string memoryTextWithSection(const std::string& memoryText, const UserPreferences& preferences);
// Rewrites the section of MEMORY.md, creating the file when missing. Leaves a file that cannot
// be read or is not UTF-8 as it is (false, reported on the console).
bool syncMemoryFile(const ZoriPaths& paths, const UserPreferences& preferences);

} // namespace UserPreferencesStore

} // namespace kestrune
