#pragma once

#include "Tools/WorkspaceAccessStore.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What every file tool is given when it is made: the user's home folder (for "~" in paths) and the
// workspace access check.
struct FileToolServices {
    std::filesystem::path userHome;
    std::shared_ptr<const WorkspaceAccessStore> access = std::make_shared<WorkspaceAccessStore>();
    // The complete environment of the programs a file tool runs (ripgrep): the shell tools' one, so
    // they find the same programs; nullopt passes this process's own.
    std::optional<std::vector<std::string>> childEnvironment;

    // resolvePath against the call's workspace folder; a path holding NUL is refused (requireNoNul).
    std::filesystem::path resolve(std::string_view path, const std::filesystem::path& cwd) const;
    // The refusal's text when the resolved path may not be touched.
    std::optional<std::string> refusal(const std::filesystem::path& resolved) const;
};

} // namespace kestrune
