/*
 * Fans a session's changes out to its observers' streams and keeps the latest snapshot behind a
 * separate mutex. Each new observer starts with a full change, then gets what is sent until its
 * stream is gone.
 */
#include "Engine/Session/ChangeFeed.hpp"

#include <atomic>

namespace kestrune {

namespace {

// Atomic, so feeds built on different threads still get different numbers; the first is 1.
std::uint64_t nextPublisher() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

ChangeFeed::ChangeFeed() : publisher_(nextPublisher()) {}

ChangeFeed::~ChangeFeed() {
    for (auto& [id, observer] : observers_)
        observer->finish();
}

Stream<SessionChange> ChangeFeed::subscribe() {
    auto [stream, observer] = makeStream<SessionChange>();
    // Yielded before the observer is registered, so no sent change can precede it.
    observer->yield(SessionChange::full(generation_));
    observers_.emplace(++nextObserver_, std::move(observer));
    return std::move(stream);
}

void ChangeFeed::send(const SessionChange& change) {
    for (auto it = observers_.begin(); it != observers_.end();) {
        if (it->second->yield(change))
            ++it;
        else
            it = observers_.erase(it);
    }
}

void ChangeFeed::store(std::shared_ptr<const SessionSnapshot> snapshot) {
    std::lock_guard lock(snapshotMutex_);
    // The replaced snapshot leaves with the argument, after the lock: freeing cards is no reader's wait.
    snapshot_.swap(snapshot);
}

std::shared_ptr<const SessionSnapshot> ChangeFeed::stored() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

} // namespace kestrune
