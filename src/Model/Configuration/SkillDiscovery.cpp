/*
 * Finds skill files by walking three root folders and answers either a text list of them or the
 * whole text of one. Listing goes through the roots at any depth, while loading builds the path
 * straight from the given name. Nothing is cached, so the order of the roots alone decides what
 * comes first.
 */
#include "Model/Configuration/SkillDiscovery.hpp"
#include "Model/Configuration/UserFiles.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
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

// The order matters once the cap is reached: user skills are listed first, then bundled ones, then
// those of plugins.
std::vector<fs::path> skillRoots(const ZoriPaths& paths) {
    return {paths.skillsDirectory(), paths.bundledDirectory() / "skills", paths.installedPluginsDirectory()};
}

// The first three non-empty lines joined with spaces, cut to 160 characters. The carriage
// return of a CR LF line end is not part of the line.
std::string summaryOf(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string& line : splitLines(text)) {
        // A line holding just a carriage return becomes empty here and is passed over like a blank
        // one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        if (lines.size() == summaryLines)
            break;
    }
    return graphemePrefix(joined(lines, " "), summaryCharacters);
}

bool isSafeSkillName(std::string_view name) {
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

std::string SkillDiscovery::listSkills(const ZoriPaths& paths) {
    std::vector<std::string> entries;
    for (const fs::path& root : skillRoots(paths)) {
        // Declared per root, so a missing folder or a failing walk ends that root's part and the
        // next root is still tried.
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& file = it->path();
            if (file.filename() != skillFileName)
                continue;
            // A file that cannot be read is still listed, with an empty summary.
            std::string summary = summaryOf(readUserTextFile(file).value_or(""));
            entries.push_back("- " + file.parent_path().filename().string() + ": " + summary +
                              "…\n  Path: " + file.string());
            // Skills past the listed ones would be read only to be dropped.
            if (entries.size() == maximumListed)
                return joined(entries, "\n");
        }
    }
    return joined(entries, "\n");
}

// A user skill hides a bundled one of the same name. Plugin folders are not tried, nor are skills
// nested deeper than one folder below a root.
std::optional<std::string> SkillDiscovery::loadSkill(const ZoriPaths& paths, std::string_view name) {
    if (!isSafeSkillName(name))
        return std::nullopt;
    for (const fs::path& root : {paths.skillsDirectory(), paths.bundledDirectory() / "skills"})
        if (auto text = readUserTextFile(root / std::string(name) / std::string(skillFileName)))
            return text;
    return std::nullopt;
}

} // namespace kestrune
