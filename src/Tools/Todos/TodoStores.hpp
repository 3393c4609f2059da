#pragma once

#include "Tools/Todos/TodoStore.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune {

// Every session's own todo list, by session id: the engine shows a session the list its calls of
// todo_write wrote, and no session reads or writes another's. A list lives while its session's actor
// holds it: when the last holder of a session lets go, the list is forgotten.
class TodoStores {
  public:
    // The session's list, made empty on first use; the same object on every later call while it is kept.
    std::shared_ptr<TodoStore> store(const std::string& sessionId);
    // The session's list, as `store` gives it, kept while the returned pointer (or a copy) lives. Once
    // the last hold of a session ends, the list is forgotten and a later call starts a new, empty one.
    std::shared_ptr<TodoStore> hold(const std::string& sessionId);
    // How many sessions' lists are kept.
    std::size_t size() const;

  private:
    struct Entry {
        std::shared_ptr<TodoStore> store;
        std::size_t holds = 0;
    };
    // Shared with the holds, which may end after the stores are gone.
    struct Lists {
        mutable std::mutex mutex;
        std::map<std::string, Entry> bySession;

        std::shared_ptr<TodoStore> entry(const std::string& sessionId, bool hold);
        void release(const std::string& sessionId, const TodoStore* store);
    };
    std::shared_ptr<Lists> lists_ = std::make_shared<Lists>();
};

} // namespace kestrune
