#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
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

    // `paths` locates each session's plan file, the one file plan mode lets a call write; `userHome`
    // names paths given with "~".
    ToolRegistry(ZoriPaths paths, std::filesystem::path userHome);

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

    // The tool that would run the call, once the lookup (ToolError unknownTool) and the plan-mode gate
    // (ToolError planModeBlocked) pass. The engine asks this before it asks the user, so a call that will
    // be refused is never put to the user first.
    ToolPointer admit(const std::string& name, const std::string& argumentsJSON,
                      const ToolContext& context) const;
    // Admits the call, then runs it; the tool's result and errors pass through unchanged.
    ToolResult execute(const std::string& name, const std::string& argumentsJSON, const ToolContext& context,
                       std::stop_token stop = {}) const;

  private:
    // The slot of the tool of that name, or tools_.size(); the caller holds the lock.
    std::size_t indexOf(std::string_view name) const;
    void checkPlanMode(const ToolExecutor& tool, const std::string& argumentsJSON,
                       const ToolContext& context) const;

    const ZoriPaths paths_;
    const std::filesystem::path userHome_;
    mutable std::mutex mutex_;
    std::vector<ToolPointer> tools_;
};

} // namespace kestrune
