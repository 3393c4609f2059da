/*
 * Reads and writes two keys of the shared defaults, a flag and an optional session id, and keeps
 * no copy of either, so stores over the same defaults agree.
 */
#include "Inference/Demo/DemoModeStore.hpp"

namespace kestrune {

DemoModeStore::DemoModeStore(std::shared_ptr<Defaults> defaults) : defaults_(std::move(defaults)) {}

bool DemoModeStore::isActive() const {
    return defaults_->boolValue(std::string(demoModeKey));
}

void DemoModeStore::setActive(bool active) {
    defaults_->set(std::string(demoModeKey), active);
}

std::optional<std::string> DemoModeStore::sessionId() const {
    return defaults_->stringValue(std::string(sessionIdKey));
}

void DemoModeStore::setSessionId(std::optional<std::string> sessionId) {
    if (sessionId) {
        defaults_->set(std::string(sessionIdKey), std::move(*sessionId));
    } else {
        // Clearing takes the key away instead of leaving an empty string behind.
        defaults_->remove(std::string(sessionIdKey));
    }
}

} // namespace kestrune
