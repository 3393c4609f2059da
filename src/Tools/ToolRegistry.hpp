#pragma once

#include "Model/Records/ToolDefinition.hpp"
#include "Tools/ToolExecutor.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Every tool the model may call, by exact name (case and every character count), shared by all
// sessions. Lookups and changes are serialised; a tool runs outside the registry's lock, so calls run
// side by side.
class ToolRegistry {
  public:
    using ToolPointer = std::shared_ptr<const ToolExecutor>;

    // Names "plan.md" paths given with "~" in the plan-mode check.
    explicit ToolRegistry(std::filesystem::path userHome);

    // Stores the tool under its definition's name; one already there is replaced in its place.
    void registerTool(ToolPointer tool);
    // Registers only when no tool has that name; true when it did.
    bool registerIfAbsent(ToolPointer tool);
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    ToolPointer find(std::string_view name) const;
    // In registration order.
    std::vector<std::string> names() const;
    // Every definition, sorted by name in byte order.
    std::vector<ToolDefinition> definitions() const;

    // Looks the tool up (ToolError unknownTool), applies the plan-mode gate (ToolError planModeBlocked)
    // and runs it; the tool's result and errors pass through unchanged.
    ToolResult execute(const std::string& name, const std::string& argumentsJSON, const ToolContext& context,
                       std::stop_token stop = {}) const;

    // The second key, after "file_path", where the plan-mode gate looks for the path a call names.
    static constexpr std::string_view alternativePathKey = "path";

  private:
    // The slot of the tool of that name, or tools_.size(); the caller holds the lock.
    std::size_t indexOf(std::string_view name) const;
    void checkPlanMode(const ToolExecutor& tool, const std::string& argumentsJSON,
                       const ToolContext& context) const;

    const std::filesystem::path userHome_;
    mutable std::mutex mutex_;
    std::vector<ToolPointer> tools_;
};

} // namespace kestrune
