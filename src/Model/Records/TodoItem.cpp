#include "Model/Records/TodoItem.hpp"

#include "Model/Records/JsonFields.hpp"

namespace kestrune {

namespace {

// Keep in the enumerators' order: position is all that ties a spelling to its status.
constexpr std::array<std::string_view, 4> todoStatusRawValues{"pending", "in_progress", "completed",
                                                              "cancelled"};

} // namespace

std::string_view rawValue(TodoStatus status) {
    return rawValueIn(todoStatusRawValues, status);
}

template <> std::optional<TodoStatus> fromRawValue<TodoStatus>(std::string_view text) {
    return caseIn<TodoStatus>(todoStatusRawValues, text);
}

TodoItem TodoItem::fromJson(const Json& json) {
    requireObject(json, "a todo item");
    return {requiredString(json, "id"), requiredString(json, "content"),
            enumFromJson<TodoStatus>(requiredMember(json, "status"), "a todo status")};
}

Json toJson(const TodoItem& item) {
    return {{"id", item.id}, {"content", item.content}, {"status", enumToJson(item.status)}};
}

} // namespace kestrune
