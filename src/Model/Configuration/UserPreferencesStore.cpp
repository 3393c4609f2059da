/*
 * Loads and saves the preferences as a JSON document and mirrors them into a section of a Markdown
 * file in the same folder. Loading tries the JSON, then the wording of the Markdown, then the
 * defaults. Saving first checks that any existing JSON still decodes, then writes it and rebuilds
 * the section. Nothing is kept between calls: each one takes the paths and reads the files afresh.
 * Both files are written through rewriteUserFile, which follows links and keeps permissions.
 */
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "Model/Configuration/UserFiles.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/DecodeError.hpp"
#include "Support/Files.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

constexpr std::string_view preferencesLogTag = "preferences";
// Also the text by which memoryTextWithSection finds the section again. With a changed heading, a
// section written under the old one would no longer be found, and a second would be appended.
constexpr std::string_view sectionHeading = "## Preferences";
constexpr std::string_view sectionComment =
    "<!-- Managed by Kestrune Context → Preferences. Edit here or in the app. -->";
constexpr std::string_view newMemoryText = "# Global Memory\n\n";

// The stored preferences, nullopt when the file is missing; throws when it exists but cannot
// be read or decoded.
std::optional<UserPreferences> readPreferencesFile(const ZoriPaths& paths) {
    // Tells a missing file from an existing one: an empty file still has a text and goes on to the
    // parser.
    std::optional<std::string> text = readFileIfExists(UserPreferencesStore::preferencesFileURL(paths));
    if (!text)
        return std::nullopt;
    // A parse failure becomes an exception, so that callers handle it in the same catch as a read
    // failure.
    std::optional<Json> document = parseJson(*text);
    if (!document)
        throw DecodeError("not valid JSON");
    return UserPreferences::fromJson(*document);
}

} // namespace

std::filesystem::path UserPreferencesStore::preferencesFileURL(const ZoriPaths& paths) {
    return paths.memoryDirectory() / "preferences.json";
}

std::filesystem::path UserPreferencesStore::memoryFileURL(const ZoriPaths& paths) {
    return paths.memoryDirectory() / "MEMORY.md";
}

std::optional<std::string> UserPreferencesStore::preferencesFileProblem(const ZoriPaths& paths) {
    try {
        // The decoded value is dropped; what matters is whether reading throws. A missing file
        // does not throw, and so counts as no problem and lets a first save go ahead.
        readPreferencesFile(paths);
        return std::nullopt;
    } catch (const std::exception& error) {
        return preferencesFileURL(paths).string() + ": " + error.what();
    }
}

UserPreferences UserPreferencesStore::load(const ZoriPaths& paths) {
    try {
        if (auto stored = readPreferencesFile(paths))
            return *stored;
    } catch (const std::exception& error) {
        logError("Cannot read " + preferencesFileURL(paths).string() + " (" + error.what() +
                     "); it is left as it is",
                 preferencesLogTag);
    }
    // Reached both when the JSON is missing and when it could not be read, so a damaged file still
    // leaves the caller with usable preferences.
    if (auto imported = importFromMemoryFile(paths))
        return *imported;
    return UserPreferences::defaults();
}

std::optional<UserPreferences> UserPreferencesStore::importFromMemoryFile(const ZoriPaths& paths) {
    std::optional<std::string> text;
    try {
        text = readFileIfExists(memoryFileURL(paths));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    // Invalid bytes are replaced in this copy for searching; the file itself is not written here.
    std::string lowered = lowercased(sanitizeUtf8(*text));
    // The word may stand anywhere and in any case, not just in the managed heading. Without it the
    // result is nullopt, and load falls back to the defaults.
    if (lowered.find("preferences") == std::string::npos)
        return std::nullopt;
    UserPreferences preferences = UserPreferences::defaults();
    for (std::string_view phrase : {"no warning", "don't leave warnings", "do not leave warnings"}) {
        if (lowered.find(phrase) != std::string::npos) {
            preferences.noWarnings = true;
            break;
        }
    }
    return preferences;
}

bool UserPreferencesStore::save(const ZoriPaths& paths, const UserPreferences& preferences) {
    // Comes before both writes: when the stored JSON cannot be taken, the memory file is left
    // untouched too.
    if (auto problem = preferencesFileProblem(paths)) {
        logError("Preferences not saved: " + *problem + " cannot be read, so it is left as it is",
                 preferencesLogTag);
        return false;
    }
    try {
        rewriteUserFile(preferencesFileURL(paths), encodeJsonLine(preferences.toJson()));
    } catch (const std::exception&) {
        // The mirror is still brought up to date, as the value the user sees has changed.
    }
    return syncMemoryFile(paths, preferences);
}

// Each bullet brings its line feed in front, which is why the last line has none behind it.
std::string UserPreferencesStore::preferencesSection(const UserPreferences& preferences) {
    std::string section = std::string(sectionHeading) + "\n\n" + std::string(sectionComment);
    for (const auto& bullet : preferences.contextBullets())
        section += "\n- " + bullet.text;
    return section;
}

std::string UserPreferencesStore::memoryTextWithSection(const std::string& memoryText,
                                                        const UserPreferences& preferences) {
    std::string section = trimmed(preferencesSection(preferences));
    // The first occurrence is taken. Without one, the section goes after the trimmed text,
    // separated by a blank line.
    std::size_t start = memoryText.find(sectionHeading);
    if (start == std::string::npos)
        return trimmed(memoryText) + "\n\n" + section + "\n";
    // Up to the line feed that begins the next second-level heading, or to the end.
    std::size_t end = memoryText.find("\n## ", start + sectionHeading.size());
    if (end == std::string::npos)
        end = memoryText.size();
    // The tail keeps the line feed before its heading, so "# A\n## Preferences\nold\n## B" becomes
    // "# A\n", the section, two line feeds and "\n## B". A second run with the same preferences
    // gives the same text, so repeated saves add no blank lines. A "### " heading inside the
    // section does not end it and is replaced with the rest.
    return memoryText.substr(0, start) + section + "\n\n" + memoryText.substr(end);
}

bool UserPreferencesStore::syncMemoryFile(const ZoriPaths& paths, const UserPreferences& preferences) {
    std::string working;
    try {
        std::optional<std::string> text = readFileIfExists(memoryFileURL(paths));
        // Checked rather than sanitised, because this text is written back and replaced bytes
        // would be lost from the user's file.
        if (text && !isValidUtf8(*text)) {
            logError("Not updating " + memoryFileURL(paths).string() + ": it is not UTF-8 text",
                     preferencesLogTag);
            return false;
        }
        // The starting title is for a missing file; an existing empty one stays empty and gets
        // just the section.
        working = text.value_or(std::string(newMemoryText));
    } catch (const std::exception& error) {
        logError("Not updating " + memoryFileURL(paths).string() + ": " + error.what(), preferencesLogTag);
        return false;
    }
    try {
        rewriteUserFile(memoryFileURL(paths), memoryTextWithSection(working, preferences));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kestrune
