/*
 * Holds the copy of one session's snapshot that the views read, and answers the properties from
 * it, with empty or inactive values while there is none. A whole snapshot comes in through `show`,
 * which feeds the three lists before it announces the scalars. A streamed card comes in through
 * `patch`, which touches one row and refuses when the copy and the list do not both hold that
 * card. Copy and list have to stay row for row alike, since a patch addresses both by one index.
 */
#include "App/ShownSession.hpp"

#include "App/QtText.hpp"

#include <utility>

namespace kestrune {

namespace {

// The scalar fields the properties read: a change of any of them notifies.
bool sameScalars(const std::optional<SessionSnapshot>& a, const std::optional<SessionSnapshot>& b) {
    // Once this has passed, both are set or both are empty, so testing `a` alone below is enough
    // before `b` is dereferenced.
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a ||
           (a->summary.info.id == b->summary.info.id && a->state == b->state &&
            a->activityLine == b->activityLine && a->isRunning == b->isRunning && a->model == b->model &&
            a->contextTokensEstimate == b->contextTokensEstimate && a->turnEpoch == b->turnEpoch &&
            a->pendingPlanApproval == b->pendingPlanApproval && a->summary.info.cwd == b->summary.info.cwd &&
            a->summary.numChatMessages == b->summary.numChatMessages && a->agentMode == b->agentMode &&
            a->permissionMode == b->permissionMode && a->planModeActive == b->planModeActive &&
            a->earlier == b->earlier && a->later == b->later);
}

} // namespace

ShownSession::ShownSession(QObject* parent) : QObject(parent) {}

QString ShownSession::sessionId() const {
    return snapshot_ ? qtText(snapshot_->summary.info.id) : QString();
}

Enums::AgentRuntimeState ShownSession::state() const {
    // The cast carries over the bare number, so the two enums have to number their states alike.
    return static_cast<Enums::AgentRuntimeState>(snapshot_ ? snapshot_->state : AgentRuntimeState::inactive);
}

QString ShownSession::activityLine() const {
    return snapshot_ ? qtText(snapshot_->activityLine) : QString();
}

QString ShownSession::model() const {
    return snapshot_ ? qtText(snapshot_->model) : QString();
}

PlanApprovalValue ShownSession::pendingPlanApproval() const {
    PlanApprovalValue value;
    if (snapshot_ && snapshot_->pendingPlanApproval) {
        const PendingPlanApproval& approval = *snapshot_->pendingPlanApproval;
        // The braces fill the fields in the order `PlanApprovalValue` declares them; reordering
        // them there means reordering them here.
        value = {true, qtText(approval.id), approval.revision, qtText(approval.content), approval.hasPlan};
    }
    return value;
}

void ShownSession::show(std::optional<SessionSnapshot> snapshot) {
    // Compared before the move below, while `snapshot_` still holds the old copy.
    const bool notify = !sameScalars(snapshot_, snapshot);
    snapshot_ = std::move(snapshot);
    // Stands in when there is no session, so the lists are emptied by the same calls that fill
    // them.
    static const SessionSnapshot nothing;
    const SessionSnapshot& shown = snapshot_ ? *snapshot_ : nothing;
    scrollback_.apply(shown.scrollback);
    queuedPrompts_.apply(shown.queuedPrompts);
    todos_.apply(shown.todos);
    if (notify) {
        emit changed();
    }
}

void ShownSession::keepAsOf(const ChangeStamp& stamp) {
    if (snapshot_) {
        snapshot_->stamp = stamp;
    }
}

bool ShownSession::patch(std::size_t row, Scrollback::Card card, std::string activityLine,
                         AgentRuntimeState state, bool isRunning, const ChangeStamp& stamp) {
    // The row is checked against the size before it is used as an index, and the id catches a copy
    // whose rows have shifted since the row was worked out.
    if (!snapshot_ || row >= snapshot_->scrollback.size() || snapshot_->scrollback[row]->id != card->id) {
        return false;
    }
    SessionSnapshot& shown = *snapshot_;
    // The copy first: the list's views read it when the list announces the row. The list checks its
    // own row and is never written where the copy's index does not hold; then the copy is put back.
    Scrollback::Card before = std::exchange(shown.scrollback[row], card);
    if (!scrollback_.replace(row, std::move(card))) {
        shown.scrollback[row] = std::move(before);
        return false;
    }
    if (shown.stamp.isBefore(stamp)) {
        shown.stamp = stamp;
    }
    // A patch that only lengthens the card's text ends without `changed`; the list alone announces
    // it.
    if (shown.activityLine != activityLine || shown.state != state || shown.isRunning != isRunning) {
        shown.activityLine = std::move(activityLine);
        shown.state = state;
        shown.isRunning = isRunning;
        emit changed();
    }
    return true;
}

} // namespace kestrune
