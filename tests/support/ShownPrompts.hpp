#pragma once

#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"

namespace kestrune::testkit {

// Answers the request a broker shows, by its id, the way the interface does; false when none is shown.
inline bool answerShown(PermissionBroker& broker, PermissionDecision decision) {
    const auto shown = broker.pending();
    return shown && broker.resolve(shown->id, decision);
}

inline bool answerShown(TerminalToolsEnableBroker& broker, bool enable) {
    const auto shown = broker.pending();
    return shown && broker.resolve(shown->id, enable);
}

} // namespace kestrune::testkit
