#include "Tools/Todos/TodoStores.hpp"

namespace kestrune {

std::shared_ptr<TodoStore> TodoStores::store(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    auto& store = stores_[sessionId];
    if (!store)
        store = std::make_shared<TodoStore>();
    return store;
}

void TodoStores::remove(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    stores_.erase(sessionId);
}

} // namespace kestrune
