#pragma once

#include "Tools/Todos/TodoStore.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune {

// Every session's own todo list, by session id: the engine shows a session the list its calls of
// todo_write wrote, and no session reads or writes another's.
class TodoStores {
  public:
    // The session's list, made empty on first use; the same object on every later call.
    std::shared_ptr<TodoStore> store(const std::string& sessionId);
    // Forgets the session's list (a deleted session); a later call starts a new, empty one.
    void remove(const std::string& sessionId);

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<TodoStore>> stores_;
};

} // namespace kestrune
