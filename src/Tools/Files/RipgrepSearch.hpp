#pragma once

#include "Tools/Files/GrepQuery.hpp"
#include "Tools/ToolResult.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// Where ripgrep is looked for, in order: /opt/homebrew/bin, /usr/local/bin, /usr/bin, then
// ~/.zori/vendor and ~/.cargo/bin in the user's home folder.
std::vector<std::filesystem::path> defaultRipgrepLocations(const std::filesystem::path& userHome);
// The first candidate that is an executable regular file.
std::optional<std::filesystem::path> findRipgrep(const std::vector<std::filesystem::path>& candidates);

std::vector<std::string> ripgrepArguments(const GrepQuery& query);

// Runs ripgrep in the workspace folder. Its matches come back as "path:line:text" lines (line endings
// without their carriage returns, invalid UTF-8 replaced, cut at 100000 characters), "No matches" when
// there are none; its errors, a time-out and a stop are failed results, never "No matches". Throws
// std::system_error when ripgrep cannot be started.
ToolResult runRipgrep(const std::filesystem::path& ripgrep, const GrepQuery& query,
                      std::chrono::milliseconds timeout, std::optional<std::vector<std::string>> environment,
                      std::stop_token stop);

} // namespace kestrune
