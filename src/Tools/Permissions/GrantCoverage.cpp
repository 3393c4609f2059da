/*
 * Decides whether a stored grant may answer for a call by settling cases in turn. Calls that
 * change no file or name no path pass; the rest need a scope and a file that resolves, which must
 * lie in the workspace or be the session's plan file.
 */
#include "Tools/Permissions/GrantCoverage.hpp"

#include "Support/LinkPath.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

bool changesFiles(ToolKind kind) {
    return kind == ToolKind::edit || kind == ToolKind::write || kind == ToolKind::delete_;
}

// Compares text only, so links in both paths must be followed first. The folder itself gives "."
// and counts as within; so does "..notes", as whole parts are compared.
bool liesWithin(const fs::path& file, const fs::path& folder) {
    fs::path relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

bool grantCoversCall(const ToolDefinition& tool, std::string_view argumentsJSON,
                     const std::optional<GrantScope>& scope, const ZoriPaths& paths, const fs::path& userHome,
                     const std::optional<fs::path>& judgedFile) {
    if (!changesFiles(tool.kind))
        return true;
    std::optional<std::string> path = namedPath(argumentsJSON);
    if (!path)
        return true;
    if (!scope)
        return false;
    std::optional<fs::path> file =
        judgedFile ? judgedFile : pathWithLinksFollowed(resolvePath(*path, scope->workspace, userHome));
    if (!file)
        return false;
    if (auto workspace = pathWithLinksFollowed(scope->workspace); workspace && liesWithin(*file, *workspace))
        return true;
    return namesSessionPlanFile(*path, paths, scope->workspace, scope->sessionId, userHome);
}

} // namespace kestrune
