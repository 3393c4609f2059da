#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

enum class TodoStatus { pending, inProgress, completed, cancelled };

// `TodoStatus::inProgress` is written "in_progress".
std::string_view rawValue(TodoStatus status);
template <> std::optional<TodoStatus> fromRawValue<TodoStatus>(std::string_view text);

// One entry of a session's todo list; the id is given by the model through the todo tool.
struct TodoItem {
    std::string id{};
    std::string content{};
    TodoStatus status = TodoStatus::pending;

    // {"id", "content", "status"}, all required. Throws DecodeError.
    static TodoItem fromJson(const Json& json);
    bool operator==(const TodoItem&) const = default;
};

Json toJson(const TodoItem& item);

} // namespace kestrune
