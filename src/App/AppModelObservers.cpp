// The observers through which the agent side reaches the model: its named notifications on the event
// bus, each read at once on the GUI thread and applied as a later task, so the state changes after
// whoever posted has returned. A payload of another type counts as missing.
#include "App/AppModel.hpp"

#include "App/DashboardPatchRules.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolNotifications.hpp"

#include <any>

namespace kestrune {

namespace {

// Copies the value out, so it can outlive the notification. The pointer form of any_cast gives
// null instead of throwing, for an empty payload too, and it matches the exact type only: a string
// literal posted where std::string is expected is not found.
template <class T> std::optional<T> payloadOf(const std::any& payload) {
    if (const T* value = std::any_cast<T>(&payload)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace

void AppModel::installNotificationObservers() {
    const std::shared_ptr<EventBus>& bus = services_.core.eventBus();
    // A request without a payload clears the one shown.
    observers_.add(bus, std::string(ToolNotifications::permission), [this](const std::any& payload) {
        if (auto request = payloadOf<PermissionRequest>(payload)) {
            // Called without `later`: showPermission first has the request worked out on the
            // workers and sets the state only when it resumes, once the broker still has this id
            // pending.
            showPermission(std::move(*request));
        } else {
            later([this] { setPendingPermission({}); });
        }
    });
    observers_.add(bus, std::string(ToolNotifications::enableTerminalTools), [this](const std::any& payload) {
        // The optional is passed on as it is, so a missing request needs no branch of its own.
        later([this, request = payloadOf<EnableTerminalToolsRequest>(payload)] {
            setPendingEnableTerminalTools(EnableTerminalToolsRequestValue(request));
        });
    });
    observers_.add(bus, std::string(ToolNotifications::terminalToolsEnabledByPrompt),
                   [this](const std::any&) {
                       later([this] {
                           // Tested when the task runs, not when the notification arrives:
                           // answerEnableTerminalTools may have turned the tools on in between.
                           if (!shellToolsEnabled_) {
                               setShellToolsEnabled(true);
                           }
                       });
                   });
    // Questions wait their turn: a missing prompt adds nothing to the queue.
    observers_.add(bus, std::string(ToolNotifications::askUser), [this](const std::any& payload) {
        if (auto prompt = payloadOf<AskUserPrompt>(payload)) {
            // The lambda is mutable so that the captured prompt can be moved into the queue
            // instead of copied.
            later([this, prompt = std::move(*prompt)]() mutable { enqueueQuestion(std::move(prompt)); });
        }
    });
    observers_.add(bus, std::string(ToolNotifications::planReady), [this](const std::any& payload) {
        auto notice = payloadOf<PlanReadyNotice>(payload);
        // Without a session id there is no session to park the plan in, so the notice is dropped.
        if (!notice || notice->sessionId.empty()) {
            return;
        }
        later([this, notice = std::move(*notice)] {
            presentPlanApproval(notice.sessionId, notice.plan, notice.hasPlan);
        });
    });
    observers_.add(bus, std::string(SessionDashboardNotification::name), [this](const std::any& payload) {
        auto patch = payloadOf<SessionDashboardNotification>(payload);
        if (!patch || patch->sessionId.empty()) {
            return;
        }
        later([this, patch = std::move(*patch)] { applyDashboardPatch(patch); });
    });
    observers_.add(bus, std::string(AuthService::tokenRefreshNotification), [this](const std::any& payload) {
        // A missing payload falls back to a default notice, so the handler still runs.
        const bool refreshing =
            payloadOf<TokenRefreshNotice>(payload).value_or(TokenRefreshNotice{}).isRefreshing;
        later([this, refreshing] { applyTokenRefreshState(refreshing); });
    });
    observers_.add(bus, std::string(AuthService::keyringAnsweredNotification),
                   [this](const std::any&) { later([this] { applyLateKeyringAnswer(); }); });
    observers_.add(bus, std::string(ToolNotifications::promptWithdrawn), [this](const std::any& payload) {
        // The id alone is enough: withdrawPrompt looks for it in the permission, the terminal
        // tools request and the queued questions.
        if (auto id = payloadOf<std::string>(payload)) {
            later([this, id = std::move(*id)] { withdrawPrompt(id); });
        }
    });
}

void AppModel::applyTokenRefreshState(bool isRefreshing) {
    setIsRefreshingToken(isRefreshing);
    if (isRefreshing) {
        // Only an idle message gives way; another one, such as the result of a delete, stays
        // readable during the refresh.
        if (statusMessage_.isEmpty() || statusMessage_.startsWith(QStringLiteral("Ready")) ||
            statusMessage_.startsWith(QStringLiteral("Signed in"))) {
            setStatusMessage(QStringLiteral("Refreshing session…"));
        }
        return;
    }
    refreshAccountThen([this] {
        // Replaced only while it is still the text set above, so a message shown meanwhile
        // survives. The two literals must stay identical.
        if (statusMessage_ == QStringLiteral("Refreshing session…")) {
            setStatusMessage(account_.isSignedIn ? QStringLiteral("Ready") : signedOutStatus());
        }
    });
}

void AppModel::applyDashboardPatch(const SessionDashboardNotification& patch) {
    // Drops patches that arrive late or twice, per session: after 5, a 4 or another 5 is ignored,
    // while 7 is applied and remembered. A patch with number 0 skips the check and leaves the
    // remembered number alone.
    if (patch.seq != 0) {
        auto [last, isNew] = dashboardNotifySeq_.try_emplace(patch.sessionId, patch.seq);
        if (!isNew && last->second >= patch.seq) {
            return;
        }
        last->second = patch.seq;
    }
    const std::vector<DashboardRow>& rows = rows_.rows();
    const bool listed = std::any_of(rows.begin(), rows.end(),
                                    [&](const DashboardRow& row) { return row.id == patch.sessionId; });
    // There is no row to patch, so the row is refreshed instead; the number stored above still
    // counts against later patches.
    if (!listed) {
        refreshRowFlow(patch.sessionId);
        return;
    }
    // Stays null when the session is not warm or has no cached snapshot; both cases are treated
    // alike below.
    std::shared_ptr<const SessionSnapshot> warm;
    if (auto session = warmSessions_.find(patch.sessionId); session != warmSessions_.end()) {
        warm = session->second->cachedSnapshot();
    }
    const DashboardPatchRules::PatchedRow patched = DashboardPatchRules::patchedRow(patch, warm.get());
    upsertRow(patched.row);
    // The live feed keeps the shown session current.
    if (selectedSessionId_.toStdString() == patch.sessionId || !patched.settled) {
        return;
    }
    // The cached snapshot predates this patch: it is replaced by the warm session's, or dropped so
    // that the old one is not shown when the session is next selected.
    if (warm) {
        cacheSnapshot(*warm);
    } else {
        snapshotCache_.erase(patch.sessionId);
    }
    refreshRowFlow(patch.sessionId);
}

} // namespace kestrune
