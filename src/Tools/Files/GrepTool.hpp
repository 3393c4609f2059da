#pragma once

#include "Tools/Files/FileToolServices.hpp"
#include "Tools/ToolExecutor.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrune {

// grep: a regular expression across files, with ripgrep when one of `ripgrepLocations` holds it
// (looked up on every run), else with the in-process scan.
class GrepTool : public ToolExecutor {
  public:
    static constexpr std::string_view maxResultsKey = "max_results";
    static constexpr std::int64_t defaultMaxResults = 200;
    static constexpr std::chrono::milliseconds defaultTimeout{120000};

    GrepTool(FileToolServices services, std::vector<std::filesystem::path> ripgrepLocations,
             std::chrono::milliseconds timeout = defaultTimeout);
    static ToolDefinition makeDefinition();

    const ToolDefinition& definition() const override { return definition_; }
    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    ToolDefinition definition_ = makeDefinition();
    FileToolServices services_;
    std::vector<std::filesystem::path> ripgrepLocations_;
    std::chrono::milliseconds timeout_;
};

} // namespace kestrune
