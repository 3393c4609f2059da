#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Todos/TodoStores.hpp"

#include <memory>
#include <string_view>

namespace kestrune {

// todo_write: merges items into, or replaces, the calling session's todo list and answers with the
// whole list, one "[status] id: content" line per item.
class TodoWriteTool : public BuiltInTool {
  public:
    static constexpr std::string_view toolName = "todo_write";

    explicit TodoWriteTool(std::shared_ptr<TodoStores> stores);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<TodoStores> stores_;
};

} // namespace kestrune
