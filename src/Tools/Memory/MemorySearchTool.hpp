#pragma once

#include "Model/Configuration/MemoryStore.hpp"
#include "Tools/BuiltInTool.hpp"

#include <cstdint>
#include <memory>

namespace kestrune {

// memory_search: the user's memory notes that hold the query, each as its path and the start of its text.
class MemorySearchTool : public BuiltInTool {
  public:
    static constexpr std::int64_t defaultMaxResults = 8;

    explicit MemorySearchTool(std::shared_ptr<MemoryStore> memory);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<MemoryStore> memory_;
};

} // namespace kestrune
