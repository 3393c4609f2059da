/*
 * Keeps the plan that waits for the user's decision and carries that decision out. A plan arrives
 * through setPendingPlanApproval, directly or read from disk by refreshPlanApproval; approving,
 * requesting changes, abandoning or dismissing clears it. The three decisions first compare what
 * the user was shown with what is pending and return stale on a mismatch, changing nothing.
 * Approval and change requests end by submitting a prompt, after the last Step has closed.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Support/Uuid.hpp"
#include "Tools/PlanMode/PlanFile.hpp"

namespace kestrune {

namespace {

// The session's plan file, else the workspace's plan.md, when it holds a plan.
std::optional<std::string> readSessionPlan(const ZoriPaths& paths, const std::string& cwd,
                                           const std::string& sessionId) {
    try {
        if (std::optional<std::string> plan = readWrittenPlan(sessionPlanFile(paths, cwd, sessionId)))
            return plan;
    } catch (const InvalidSessionIdError&) {
        // No session folder can hold a plan for such an id; the workspace still may.
    }
    // Reached when the session's own file holds no plan as well as when its id is rejected.
    return readWrittenPlan(std::filesystem::path(cwd) / "plan.md");
}

// Only these two lines may be replaced once the wait is over; other activity text must survive.
bool isPlanWaitLine(std::string_view line) {
    return line == ActivityLines::waitingOnPlanApproval || line == ActivityLines::noPlanWritten;
}

} // namespace

// A plan no longer waiting for the user leaves no line that says it does.
void SessionActor::settlePlanWaitLine(const Step&) {
    if (isPlanWaitLine(activityLine_))
        activityLine_ = isActivated_ ? ActivityLines::ready : ActivityLines::viewingHistory;
}

void SessionActor::setPendingPlanApproval(const std::string& content, bool hasPlan) {
    const Date now = services_.clock()->now();
    Step step(*this);
    std::optional<PendingPlanApproval> revised =
        revisedPlanApproval(pendingPlanApproval_, content, hasPlan, makeUuid(), now);
    // An empty result leaves the pending approval and the activity line untouched, and nothing is
    // published.
    if (!revised)
        return;
    pendingPlanApproval_ = std::move(revised);
    // A session that is not activated keeps its current line, though the approval itself is still
    // stored.
    if (isActivated_)
        activityLine_ = hasPlan ? ActivityLines::waitingOnPlanApproval : ActivityLines::noPlanWritten;
    publishFull(step);
}

void SessionActor::refreshPlanApproval() {
    {
        Step step(*this);
        // Spares the file reads when the session is neither in plan mode nor waiting on a plan.
        if (!cachedPlanModeActive_ && !pendingPlanApproval_)
            return;
    }
    // Read outside any step. When no plan is found, an approval already pending stays as it is.
    if (std::optional<std::string> plan = readSessionPlan(services_.paths(), cwd_, id_))
        setPendingPlanApproval(*plan, true);
}

void SessionActor::dismissPlanApproval() {
    Step step(*this);
    if (!pendingPlanApproval_)
        return;
    pendingPlanApproval_.reset();
    settlePlanWaitLine(step);
    publishFull(step);
}

PlanDecision SessionActor::approvePlan(const std::optional<PlanApprovalShown>& shown) {
    std::optional<PendingPlanApproval> approval;
    {
        Step step(*this);
        // The check and the removal share one step, so no revision can slip in between the plan
        // the user saw and the one approved here.
        if (!decisionMatches(shown, pendingPlanApproval_))
            return PlanDecision::stale;
        approval = std::exchange(pendingPlanApproval_, std::nullopt);
    }
    const bool wasInPlanMode = services_.planMode()->isActive(id_);
    services_.planMode()->exit(id_);
    {
        Step step(*this);
        // The service and the cached flag are both asked: either one being on earns the card, and
        // with both off the change is only published.
        const bool wasCachedInPlanMode = std::exchange(cachedPlanModeActive_, false);
        if (wasInPlanMode || wasCachedInPlanMode)
            appendNotice(step, PlanApprovalTexts::approvedTitle,
                         std::string(PlanApprovalTexts::approvedBody));
        publishFull(step);
    }
    // Sent last, when plan mode is already off in the service and in the cached flag, so the
    // approval prompt is not submitted under it.
    submit(PlanApprovalTexts::approvalPrompt(approval), {}, SubmitMode::auto_);
    return PlanDecision::applied;
}

PlanDecision SessionActor::requestPlanChanges(const std::optional<PlanApprovalShown>& shown,
                                              const std::string& notes) {
    {
        Step step(*this);
        if (!decisionMatches(shown, pendingPlanApproval_))
            return PlanDecision::stale;
        // Plan mode itself is left alone here; only the approval goes.
        pendingPlanApproval_.reset();
        publishFull(step);
    }
    submit(PlanApprovalTexts::changeRequestPrompt(notes), {}, SubmitMode::auto_);
    return PlanDecision::applied;
}

PlanDecision SessionActor::abandonPlan(const std::optional<PlanApprovalShown>& shown) {
    bool leavePlanMode;
    {
        Step step(*this);
        if (!decisionMatches(shown, pendingPlanApproval_))
            return PlanDecision::stale;
        pendingPlanApproval_.reset();
        settlePlanWaitLine(step);
        leavePlanMode = cachedPlanModeActive_;
        // With plan mode already off there is nothing to leave, so the cleared approval is
        // published without a card.
        if (!leavePlanMode) {
            publishFull(step);
            return PlanDecision::applied;
        }
    }
    services_.planMode()->exit(id_);
    Step step(*this);
    cachedPlanModeActive_ = false;
    appendNotice(step, PlanApprovalTexts::abandonedTitle, std::string(PlanApprovalTexts::abandonedBody));
    return PlanDecision::applied;
}

} // namespace kestrune
