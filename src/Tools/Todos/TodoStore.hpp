#pragma once

#include "Model/Records/TodoItem.hpp"

#include <mutex>
#include <vector>

namespace kestrune {

// One session's todo list, in memory only. Each write runs whole before the next, so concurrent writers
// never interleave and each gets the list as its own write left it.
class TodoStore {
  public:
    // Merge: each item replaces the first one with its id in place (an empty content keeps the old one),
    // or is appended. Replace: the items become the list, an empty content taking that of the first
    // current item with the id. Returns the resulting list.
    std::vector<TodoItem> write(const std::vector<TodoItem>& todos, bool merge);
    std::vector<TodoItem> items() const;

  private:
    mutable std::mutex mutex_;
    std::vector<TodoItem> items_;
};

} // namespace kestrune
