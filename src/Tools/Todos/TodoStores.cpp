#include "Tools/Todos/TodoStores.hpp"

namespace kestrune {

std::shared_ptr<TodoStore> TodoStores::Lists::entry(const std::string& sessionId, bool hold) {
    std::lock_guard lock(mutex);
    Entry& entry = bySession[sessionId];
    if (!entry.store)
        entry.store = std::make_shared<TodoStore>();
    if (hold)
        ++entry.holds;
    return entry.store;
}

void TodoStores::Lists::release(const std::string& sessionId, const TodoStore* store) {
    std::lock_guard lock(mutex);
    const auto found = bySession.find(sessionId);
    // The address is compared too, so a hold lowers the count only of the entry that keeps its own
    // list.
    if (found == bySession.end() || found->second.store.get() != store)
        return;
    if (--found->second.holds == 0)
        bySession.erase(found);
}

std::shared_ptr<TodoStore> TodoStores::store(const std::string& sessionId) {
    return lists_->entry(sessionId, false);
}

std::shared_ptr<TodoStore> TodoStores::hold(const std::string& sessionId) {
    std::shared_ptr<TodoStore> store = lists_->entry(sessionId, true);
    // Taken first, because store is moved into the deleter within the call that needs this
    // address.
    TodoStore* const held = store.get();
    // The returned pointer shares the list; when its last copy goes, the hold ends.
    return std::shared_ptr<TodoStore>(held, [lists = lists_, sessionId, store = std::move(store)](
                                                TodoStore*) { lists->release(sessionId, store.get()); });
}

std::size_t TodoStores::size() const {
    std::lock_guard lock(lists_->mutex);
    return lists_->bySession.size();
}

} // namespace kestrune
