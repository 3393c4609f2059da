/*
 * Resolves the paths that file tools are given and checks access to them, turning a denied access
 * into text the tool can return.
 */
#include "Tools/Files/FileToolServices.hpp"

#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

std::filesystem::path FileToolServices::resolve(std::string_view path,
                                                const std::filesystem::path& cwd) const {
    requireNoNul(path);
    return resolvePath(path, cwd, userHome);
}

std::optional<std::string> FileToolServices::refusal(const std::filesystem::path& resolved) const {
    // Only WorkspaceAccessError becomes a refusal; other exceptions pass through to the caller.
    try {
        access->ensureAccess(resolved.string());
        return std::nullopt;
    } catch (const WorkspaceAccessError& error) {
        return error.what();
    }
}

} // namespace kestrune
