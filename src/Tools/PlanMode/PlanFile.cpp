#include "Tools/PlanMode/PlanFile.hpp"

#include "Support/Text.hpp"
#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path sessionPlanFile(const ZoriPaths& paths, const fs::path& cwd, std::string_view sessionId) {
    return paths.sessionDirectory(cwd.string(), sessionId) / "plan.md";
}

bool isPlanFilePath(std::string_view path, const fs::path& cwd, const fs::path& userHome) {
    std::error_code error;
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
    std::size_t lineFeed = trimmedText.find('\n');
    return lineFeed != std::string::npos &&
           !trimmed(std::string_view(trimmedText).substr(lineFeed + 1)).empty();
}

} // namespace kestrune
