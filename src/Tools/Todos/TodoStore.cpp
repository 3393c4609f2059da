#include "Tools/Todos/TodoStore.hpp"

#include <algorithm>

namespace kestrune {

namespace {

std::vector<TodoItem>::iterator findId(std::vector<TodoItem>& items, const std::string& id) {
    return std::ranges::find(items, id, &TodoItem::id);
}

} // namespace

std::vector<TodoItem> TodoStore::write(const std::vector<TodoItem>& todos, bool merge) {
    std::lock_guard lock(mutex_);
    if (merge) {
        for (const auto& todo : todos) {
            auto current = findId(items_, todo.id);
            if (current == items_.end()) {
                items_.push_back(todo);
                continue;
            }
            *current = {todo.id, todo.content.empty() ? current->content : todo.content, todo.status};
        }
        return items_;
    }
    // Built apart from items_, because empty contents are still looked up in the old list. An id
    // given twice stays twice here, while a merge folds the second into the first.
    std::vector<TodoItem> replacement;
    replacement.reserve(todos.size());
    for (const auto& todo : todos) {
        auto current = findId(items_, todo.id);
        const bool keepContent = todo.content.empty() && current != items_.end();
        replacement.push_back({todo.id, keepContent ? current->content : todo.content, todo.status});
    }
    items_ = std::move(replacement);
    return items_;
}

std::vector<TodoItem> TodoStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

} // namespace kestrune
