// The bound session's mode, model and effort: shown at once in the toolbar and the active snapshot,
// then handed to the session through its strand (in the order given, so the last change wins). The
// session's next published snapshot replaces the display copies.
#include "App/AppModel.hpp"

#include "App/QtText.hpp"
#include "Engine/Session/SessionActor.hpp"

namespace kestrune {

namespace {

// Each setter here turns its input into a typed value and returns without effect when no session
// is bound or the value cannot be used. It then writes the choice into sessionChrome_ and a copy
// of the active snapshot, and last posts the same change to the session. The three mode setters
// share applyModeToChrome, which keeps agent mode, permission mode and plan flag consistent, and
// cycleAgentMode goes through setAgentMode. With no snapshot to read, the permission mode counts
// as ask.
PermissionMode shownPermissionMode(const std::optional<SessionSnapshot>& snapshot) {
    return snapshot ? snapshot->permissionMode : PermissionMode::ask;
}

} // namespace

void AppModel::applyModeToChrome(SessionAgentMode agentMode, PermissionMode permissionMode,
                                 std::optional<bool> planModeActive) {
    // A caller that does not know the plan flag passes nullopt, and the agent mode then decides
    // it.
    const bool plan = planModeActive.value_or(isPlan(agentMode));
    SessionChrome chrome = sessionChrome_;
    chrome.agentMode = qtText(rawValue(agentMode));
    chrome.permissionMode = qtText(rawValue(permissionMode));
    chrome.planModeActive = plan;
    assign(sessionChrome_, chrome, &AppModel::sessionChromeChanged);
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    // With all three values already equal, the snapshot is left alone and no copy is made.
    if (shown && (shown->agentMode != agentMode || shown->permissionMode != permissionMode ||
                  shown->planModeActive != plan)) {
        // The copy keeps the shown snapshot's stamp, so setActiveSessionSnapshot does not drop it
        // as older than what is on screen.
        SessionSnapshot copy = *shown;
        copy.agentMode = agentMode;
        copy.permissionMode = permissionMode;
        copy.planModeActive = plan;
        setActiveSessionSnapshot(std::move(copy));
    }
}

void AppModel::setPermissionMode(const QString& mode) {
    const std::optional<PermissionMode> permission = fromRawValue<PermissionMode>(mode.toStdString());
    if (!boundSession_ || !permission) {
        return;
    }
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    const bool plan = shown && shown->planModeActive;
    // Changing the permission keeps the plan state: the agent mode is worked out from both, so a
    // session in plan mode stays there.
    applyModeToChrome(sessionAgentMode(plan, *permission), *permission,
                      shown ? std::optional<bool>(plan) : std::nullopt);
    // The task holds its own pointer to the actor, so the change still reaches this session if
    // another is bound before it runs.
    strandOf(boundSession_)->post([session = boundSession_, permission = *permission] {
        session->setPermissionMode(permission);
    });
}

void AppModel::setAgentMode(const QString& mode) {
    const std::optional<SessionAgentMode> agentMode = fromRawValue<SessionAgentMode>(mode.toStdString());
    if (!boundSession_ || !agentMode) {
        return;
    }
    // An agent mode that implies no permission mode leaves the shown one in place.
    const PermissionMode permission =
        permissionMode(*agentMode).value_or(shownPermissionMode(activeSession_.snapshot()));
    applyModeToChrome(*agentMode, permission, isPlan(*agentMode));
    strandOf(boundSession_)->post([session = boundSession_, agentMode = *agentMode] {
        session->setAgentMode(agentMode);
    });
}

void AppModel::setPlanMode(bool on) {
    if (!boundSession_) {
        return;
    }
    const PermissionMode permission = shownPermissionMode(activeSession_.snapshot());
    applyModeToChrome(sessionAgentMode(on, permission), permission, on);
    strandOf(boundSession_)->post([session = boundSession_, on] { session->setPlanMode(on); });
}

// From what the window shows, so a second quick press moves on from the first before the session
// has published.
void AppModel::cycleAgentMode() {
    if (!boundSession_) {
        return;
    }
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    // Without a snapshot the cycle starts from normal, so the press selects the mode that follows
    // it.
    setAgentMode(qtText(rawValue(next(shown ? shown->agentMode : SessionAgentMode::normal))));
}

void AppModel::setModel(const QString& modelId) {
    if (!boundSession_ || modelId.isEmpty()) {
        return;
    }
    const std::string id = modelId.toStdString();
    SessionChrome chrome = sessionChrome_;
    chrome.modelId = modelId;
    assign(sessionChrome_, chrome, &AppModel::sessionChromeChanged);
    if (const std::optional<SessionSnapshot>& shown = activeSession_.snapshot()) {
        SessionSnapshot copy = *shown;
        copy.model = id;
        // The model id is held in the snapshot and again in its summary; both are written so that
        // they agree.
        copy.summary.currentModelId = id;
        setActiveSessionSnapshot(copy);
        // The list row is built from the same copy, which is why the call above does not move it
        // away.
        applySnapshotToRow(copy);
    }
    strandOf(boundSession_)->post([session = boundSession_, id] { session->setModel(id); });
}

void AppModel::setReasoningEffort(const QString& effort) {
    const std::optional<ReasoningEffort> value = fromRawValue<ReasoningEffort>(effort.toStdString());
    if (!boundSession_ || !value) {
        return;
    }
    SessionChrome chrome = sessionChrome_;
    chrome.reasoningEffort = effort;
    assign(sessionChrome_, chrome, &AppModel::sessionChromeChanged);
    if (const std::optional<SessionSnapshot>& shown = activeSession_.snapshot()) {
        SessionSnapshot copy = *shown;
        copy.reasoningEffort = *value;
        // The summary holds the effort as text and the snapshot as an enum value, so each gets its
        // own form.
        copy.summary.reasoningEffort = std::string(rawValue(*value));
        setActiveSessionSnapshot(std::move(copy));
    }
    strandOf(boundSession_)->post([session = boundSession_, value = *value] { session->setEffort(value); });
}

} // namespace kestrune
