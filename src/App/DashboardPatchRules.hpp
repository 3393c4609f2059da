#pragma once

#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/SessionSnapshot.hpp"
#include "Model/Records/DashboardRow.hpp"

namespace kestrune::DashboardPatchRules {

struct PatchedRow {
    DashboardRow row;
    // The session is not running and has come to rest (idle, completed or failed).
    bool settled = false;
};

// The row a session's dashboard notification gives. `warm`, the session's stored snapshot when the
// model holds it open, overrides the notification's state: a notification may be older than what
// the session shows. A working state without a running turn is completed, and a finished session's
// in-turn line becomes its settled word.
PatchedRow patchedRow(const SessionDashboardNotification& patch, const SessionSnapshot* warm);

} // namespace kestrune::DashboardPatchRules
