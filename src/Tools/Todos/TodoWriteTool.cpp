#include "Tools/Todos/TodoWriteTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// Objects without a string id are skipped; an unknown status reads as pending.
std::vector<TodoItem> readTodos(const Json& list) {
    std::vector<TodoItem> todos;
    for (const auto& object : list) {
        auto id = JSONArgs::string(object, "id");
        if (!id)
            continue;
        auto status = JSONArgs::string(object, "status");
        // A missing content becomes empty, which the store reads as keeping the text it has for
        // that id. A missing status has no such meaning and sets the item to pending.
        todos.push_back(
            {std::move(*id), JSONArgs::string(object, "content").value_or(""),
             status ? fromRawValue<TodoStatus>(*status).value_or(TodoStatus::pending) : TodoStatus::pending});
    }
    return todos;
}

std::string describe(const std::vector<TodoItem>& items) {
    std::string text;
    for (const auto& item : items) {
        // Empty only before the first item, so no newline leads or ends the text.
        if (!text.empty())
            text += "\n";
        text += "[" + std::string(rawValue(item.status)) + "] " + item.id + ": " + item.content;
    }
    return text;
}

} // namespace

TodoWriteTool::TodoWriteTool(std::shared_ptr<TodoStores> stores)
    : BuiltInTool(makeDefinition()), stores_(std::move(stores)) {}

ToolDefinition TodoWriteTool::makeDefinition() {
    return {std::string(toolName), "Create and manage a structured task list for the session.",
            objectSchema({{"merge", "boolean"}, {"todos", "array"}}, std::vector<std::string>{"todos"}),
            ToolKind::plan, true};
}

ToolResult TodoWriteTool::run(const std::string& argumentsJSON, const ToolContext& context,
                              std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // Merging is the default, so a call that names only some items leaves the others in place.
    const bool merge = JSONArgs::boolean(arguments, "merge").value_or(true);
    const Json* list = jsonFind(arguments, "todos");
    // An empty array passes: a merge then changes nothing, and a replace clears the list.
    if (!list || !list->is_array() ||
        !std::ranges::all_of(*list, [](const Json& item) { return item.is_object(); }))
        throw ToolError::invalidArguments("todos array required");
    return ToolResult::ok(describe(stores_->store(context.sessionId)->write(readTodos(*list), merge)));
}

} // namespace kestrune
