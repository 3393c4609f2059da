/*
 * Keeps a set of session ids behind a mutex, so entering twice equals entering once and leaving a
 * session not in it does nothing.
 */
#include "Tools/PlanMode/PlanModeStore.hpp"

namespace kestrune {

bool PlanModeStore::isActive(const std::string& sessionId) const {
    std::lock_guard lock(mutex_);
    return active_.contains(sessionId);
}

void PlanModeStore::enter(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    active_.insert(sessionId);
}

void PlanModeStore::exit(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    active_.erase(sessionId);
}

} // namespace kestrune
