/*
 * Keeps goals in a map by session id, behind one mutex held for each access to the map. States are
 * handed out as copies, so one already returned does not follow later changes. Methods that stamp
 * a time read the clock before locking, so the mutex is not held during that call.
 */
#include "Tools/Goals/GoalStore.hpp"

namespace kestrune {

GoalStore::GoalStore(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

std::optional<GoalState> GoalStore::goal(const std::string& sessionId) const {
    std::lock_guard lock(mutex_);
    auto found = bySession_.find(sessionId);
    if (found == bySession_.end())
        return std::nullopt;
    return found->second;
}

void GoalStore::setGoal(const std::string& sessionId, const std::string& objective) {
    GoalState state{objective, GoalState::Status::active, "Goal set", std::nullopt, clock_->now()};
    std::lock_guard lock(mutex_);
    bySession_.insert_or_assign(sessionId, std::move(state));
}

GoalState GoalStore::update(const std::string& sessionId, bool completed, std::string message,
                            const std::optional<std::string>& blockedReason) {
    const Date now = clock_->now();
    std::lock_guard lock(mutex_);
    // An existing goal is left as it is here; otherwise a default one is added, and `added` tells
    // the two apart.
    auto [found, added] = bySession_.try_emplace(sessionId);
    GoalState& state = found->second;
    if (added)
        state.objective = "(implicit)";
    // A blocker outranks `completed`: a report with both ends as blocked.
    if (blockedReason && !blockedReason->empty()) {
        state.status = GoalState::Status::blocked;
        state.blockedReason = *blockedReason;
    } else {
        // This also ends a pause, since a report without a blocker turns a paused goal active or
        // completed.
        state.status = completed ? GoalState::Status::completed : GoalState::Status::active;
    }
    state.message = std::move(message);
    state.updatedAt = now;
    return state;
}

void GoalStore::pause(const std::string& sessionId) {
    setStatus(sessionId, GoalState::Status::paused);
}

void GoalStore::resume(const std::string& sessionId) {
    setStatus(sessionId, GoalState::Status::active);
}

void GoalStore::clear(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    bySession_.erase(sessionId);
}

void GoalStore::setStatus(const std::string& sessionId, GoalState::Status status) {
    const Date now = clock_->now();
    std::lock_guard lock(mutex_);
    // Looked up with find because operator[] would add an empty goal for an unknown session.
    auto found = bySession_.find(sessionId);
    if (found == bySession_.end())
        return;
    found->second.status = status;
    found->second.updatedAt = now;
}

} // namespace kestrune
