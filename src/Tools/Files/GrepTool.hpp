#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Files/FileToolServices.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrune {

// grep: a regular expression across files, with ripgrep when one of `ripgrepLocations` holds it
// (looked up on every run), else with the in-process scan.
class GrepTool : public BuiltInTool {
  public:
    static constexpr std::string_view maxResultsKey = "max_results";
    static constexpr std::int64_t defaultMaxResults = 200;
    static constexpr std::chrono::milliseconds defaultTimeout{120000};

    GrepTool(FileToolServices services, std::vector<std::filesystem::path> ripgrepLocations,
             std::chrono::milliseconds timeout = defaultTimeout);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    FileToolServices services_;
    std::vector<std::filesystem::path> ripgrepLocations_;
    std::chrono::milliseconds timeout_;
};

} // namespace kestrune
