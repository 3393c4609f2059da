/*
 * Finds skills, which are folders holding a SKILL.md, and returns them as text. listSkills walks
 * every root at any depth and describes what it finds; loadSkill looks for one named folder
 * directly below the user's and the bundled roots and returns the whole file. Unreadable files and
 * missing folders are passed over rather than reported.
 */
#include "Model/SkillDiscovery.hpp"
#include "Model/ZoriPaths.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <filesystem>
#include <vector>

namespace kestrune {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view skillFileName = "SKILL.md";
constexpr std::size_t summaryLines = 3;
constexpr std::size_t summaryCharacters = 160;
constexpr std::size_t maximumListed = 40;

// The order counts: listSkills cuts its list at the end, so the user's own skills come first.
std::vector<fs::path> skillRoots() {
    return {ZoriPaths::skillsDirectory(), ZoriPaths::bundledDirectory() / "skills",
            ZoriPaths::installedPluginsDirectory()};
}

// The text of a regular file; empty when it cannot be read. Invalid bytes do not spoil the rest.
std::string readSkillText(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return {};
    try {
        return sanitizeUtf8(readFileIfExists(file).value_or(""));
    } catch (const std::exception&) {
        return {};
    }
}

// The first three non-empty lines joined with spaces, cut to 160 characters.
std::string summaryOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < summaryLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Skips empty lines without counting them: "# Git\n\nUse it." gives "# Git Use it.". A
        // line of spaces is not empty here and counts.
        if (end > start)
            lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return graphemePrefix(joined(lines, " "), summaryCharacters);
}

// The name becomes one folder below a root. A slash or ".." could lead elsewhere, "." is the root
// itself, and a zero byte would end the path early in system calls. ".." is refused anywhere, so
// "a..b" fails too.
bool isSafeSkillName(std::string_view name) {
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

std::string SkillDiscovery::listSkills() {
    std::vector<std::string> entries;
    for (const fs::path& root : skillRoots()) {
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        // A root that cannot be opened sets `error` and is skipped; an error during the walk ends
        // that root only, and entries already found stay.
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& file = it->path();
            if (file.filename() != skillFileName)
                continue;
            // Every SKILL.md is read, also beyond the ones listed.
            std::string summary = summaryOf(readSkillText(file));
            // The skill's name is that of its folder, the name loadSkill looks up.
            entries.push_back("- " + file.parent_path().filename().string() + ": " + summary +
                              "…\n  Path: " + file.string());
        }
    }
    // Within a root the walk's order is unspecified, so which entries fall past the limit can
    // vary.
    if (entries.size() > maximumListed)
        entries.resize(maximumListed);
    return joined(entries, "\n");
}

std::optional<std::string> SkillDiscovery::loadSkill(std::string_view name) {
    if (!isSafeSkillName(name))
        return std::nullopt;
    // The user's folder comes first, so a skill there hides a bundled one of the same name.
    for (const fs::path& root : {ZoriPaths::skillsDirectory(), ZoriPaths::bundledDirectory() / "skills"}) {
        fs::path file = root / std::string(name) / std::string(skillFileName);
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            continue;
        // A failed read moves on to the next root, so the bundled copy can still serve.
        try {
            if (auto text = readFileIfExists(file))
                return sanitizeUtf8(*text);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

} // namespace kestrune
