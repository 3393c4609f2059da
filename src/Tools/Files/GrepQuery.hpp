#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// One grep call's arguments, read and resolved.
struct GrepQuery {
    std::string pattern;
    // Resolved against the workspace; printed paths begin with it.
    std::filesystem::path searchPath;
    std::filesystem::path cwd;
    // Matching lines per file with ripgrep, in all without it; at least 1.
    std::int64_t maxResults = 200;
    bool caseInsensitive = false;
    // A file-name filter: "*.cpp" applies to names, a glob with "/" to paths below the search path,
    // a leading "!" excludes.
    std::optional<std::string> glob;
};

} // namespace kestrune
