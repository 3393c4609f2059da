/*
 * Locates, recognises, reads and seeds plan files. Two path tests serve different ends: one
 * compares spelling only, the other follows links on disk. planHasContent() decides what counts as
 * a plan, and readWrittenPlan() relies on it, so a file that holds only the seed offers none.
 */
#include "Tools/PlanMode/PlanFile.hpp"

#include "Support/Files.hpp"
#include "Support/RegularFile.hpp"
#include "Support/Text.hpp"
#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path sessionPlanFile(const ZoriPaths& paths, const fs::path& cwd, std::string_view sessionId) {
    return paths.sessionDirectory(cwd.string(), sessionId) / "plan.md";
}

bool namesSessionPlanFile(std::string_view path, const ZoriPaths& paths, const fs::path& cwd,
                          std::string_view sessionId, const fs::path& userHome) {
    try {
        fs::path planFile = fs::absolute(sessionPlanFile(paths, cwd, sessionId)).lexically_normal();
        // Both sides are made absolute and normalised the same way, so "./plan.md" and "plan.md"
        // compare equal.
        return fs::absolute(resolvePath(path, cwd, userHome)).lexically_normal() == planFile;
    } catch (const std::exception&) {
        // An id that names no session folder, or no current folder to make a path absolute against.
        return false;
    }
}

bool isPlanFilePath(std::string_view path, const fs::path& cwd, const fs::path& userHome) {
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist, so a plan file about to be
    // created is recognised too.
    fs::path real = fs::weakly_canonical(resolvePath(path, cwd, userHome), error);
    if (error)
        return false;
    std::string name = real.filename().string();
    return name.ends_with("plan.md") || name.starts_with("plan.md");
}

bool planHasContent(std::string_view text) {
    std::string trimmedText = trimmed(text);
    if (trimmedText.empty())
        return false;
    if (!trimmedText.starts_with("#"))
        return true;
    // The seed "# Plan\n\n" trims to "# Plan", has no line feed left and is no plan. "# Plan\nStep
    // 1" leaves "Step 1" after the heading and is one.
    std::size_t lineFeed = trimmedText.find('\n');
    return lineFeed != std::string::npos &&
           !trimmed(std::string_view(trimmedText).substr(lineFeed + 1)).empty();
}

std::optional<std::string> readWrittenPlan(const fs::path& file) {
    try {
        std::string text = readRegularFile(file);
        if (isValidUtf8(text) && planHasContent(text))
            return text;
    } catch (const std::exception&) {
        // An unreadable file only offers no plan.
    }
    return std::nullopt;
}

void seedPlanFile(const fs::path& file) {
    fs::create_directories(file.parent_path());
    if (!fs::exists(file))
        writeFileAtomically(file, planFileSeed);
}

void ensurePlanFile(const ZoriPaths& paths, std::string_view sessionId, const fs::path& cwd) {
    try {
        seedPlanFile(sessionPlanFile(paths, cwd, sessionId));
    } catch (const std::exception&) {
        // Reported nowhere: plan mode does not depend on the file.
    }
}

} // namespace kestrune
