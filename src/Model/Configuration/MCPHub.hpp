#pragma once

#include "Model/Configuration/ZoriConfig.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace kestrune {

// Lists each enabled, command-launched MCP server of the configuration as one placeholder tool
// so the agent and the user can see what is configured. Starts no server and speaks no MCP.
class MCPHub {
  public:
    // Registers the configured servers; only the first call does anything.
    void start(const ZoriConfig& config);
    // Matching entries, best first, at most `limit` (a negative limit answers nothing).
    std::vector<std::string> search(const std::string& query, long long limit) const;
    // The fixed answer for a registered placeholder; throws ToolError::executionFailed otherwise.
    std::string call(const std::string& name) const;

  private:
    struct ToolInfo {
        std::string qualifiedName;
        std::string description;
        std::string server;
        std::string name;
        std::string inputSchemaJSON;
    };

    mutable std::mutex mutex_;
    std::vector<ToolInfo> tools_;
    bool started_ = false;
};

} // namespace kestrune
