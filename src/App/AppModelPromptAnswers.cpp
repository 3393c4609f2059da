// The agent's prompts and the user's answers. Each answer names the request it answers, so one given
// to a request that is no longer shown (withdrawn with its turn, the sheet a task behind) answers
// nothing and never the request shown after it. Questions are shown one at a time, oldest first.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"

namespace kestrune {

namespace {

PermissionDecision toDecision(Enums::PermissionDecision decision) {
    return static_cast<PermissionDecision>(decision);
}

AskUserAnswers toAnswers(const QVariantMap& answers) {
    AskUserAnswers converted;
    for (auto answer = answers.begin(); answer != answers.end(); ++answer) {
        std::vector<std::string>& labels = converted[answer.key().toStdString()];
        for (const QString& label : answer.value().toStringList()) {
            labels.push_back(label.toStdString());
        }
    }
    return converted;
}

} // namespace

void AppModel::setPendingPermission(const PermissionRequestValue& value) {
    assign(pendingPermission_, value, &AppModel::pendingPermissionChanged);
}

// What the sheet shows of the request is worked out on the workers: a write's text can be megabytes.
// A request answered or withdrawn meanwhile is no longer the broker's to show.
AppFlow AppModel::showPermission(PermissionRequest request) {
    auto work = offMain([request] {
        return std::make_shared<const ShownPermissionRequest>(ShownPermissionRequest::of(request));
    });
    std::shared_ptr<const ShownPermissionRequest> shown = co_await work;
    const std::optional<PermissionRequest> pending = services_.core.permissionBroker()->pending();
    if (pending && pending->id == request.id) {
        setPendingPermission(PermissionRequestValue(std::move(request), std::move(shown)));
    }
}

void AppModel::setPendingEnableTerminalTools(const EnableTerminalToolsRequestValue& value) {
    assign(pendingEnableTerminalTools_, value, &AppModel::pendingEnableTerminalToolsChanged);
}

void AppModel::setPendingPlan(const PlanPromptValue& value) {
    pendingPlan_ = value;
    emit pendingPlanChanged();
}

void AppModel::answerPermission(const QString& requestId, Enums::PermissionDecision decision) {
    services_.core.permissionBroker()->resolve(requestId.toStdString(), toDecision(decision));
    // The gate stores the answer on its own thread; what it means is shown at once. A request that
    // offers no lasting answer (a secret read) stores none.
    if (decision == Enums::PermissionDecision::AlwaysAllowAll && pendingPermission_.id() == requestId &&
        pendingPermission_.offersLastingAnswers()) {
        showAllowsAllTools(true);
    }
    if (pendingPermission_.id() == requestId) {
        setPendingPermission({});
    }
}

// A yes to a request that is gone turns nothing on: the command it was for no longer waits.
void AppModel::answerEnableTerminalTools(const QString& requestId, bool enable) {
    const bool answered = services_.core.terminalToolsBroker()->resolve(requestId.toStdString(), enable);
    if (answered && enable) {
        setShellToolsEnabled(true);
        setStatusMessage(QStringLiteral("Terminal tools enabled · full access (Direct)"));
    }
    if (pendingEnableTerminalTools_.id() == requestId) {
        setPendingEnableTerminalTools({});
    }
}

void AppModel::answerAskUser(const QString& promptId, const QVariantMap& answers) {
    const std::string id = promptId.toStdString();
    services_.core.tools().askUser()->resolve(id, toAnswers(answers));
    withdrawPrompt(id);
}

void AppModel::enqueueQuestion(AskUserPrompt prompt) {
    questions_.push_back(std::move(prompt));
    showOldestQuestion();
}

void AppModel::showOldestQuestion() {
    assign(pendingAskUser_,
           AskUserPromptValue(questions_.empty() ? std::nullopt : std::optional(questions_.front())),
           &AppModel::pendingAskUserChanged);
}

// A request answered, timed out or taken back with its turn: its sheet closes, and the next
// question, if any, is shown.
void AppModel::withdrawPrompt(const std::string& id) {
    if (pendingPermission_.request() && pendingPermission_.request()->id == id) {
        setPendingPermission({});
    }
    if (pendingEnableTerminalTools_.request() && pendingEnableTerminalTools_.request()->id == id) {
        setPendingEnableTerminalTools({});
    }
    std::erase_if(questions_, [&](const AskUserPrompt& prompt) { return prompt.id == id; });
    showOldestQuestion();
}

// --- Plans

void AppModel::presentPlanApproval(const std::string& sessionId, const std::string& plan, bool hasPlan) {
    runPresentPlanApproval(sessionId, plan, hasPlan);
}

// The plan is parked in its session, whose snapshot then carries it to the approval panel; a session
// not open in the model is live in the manager (its turn wrote the plan), and the open that selecting
// it starts binds that same session.
AppFlow AppModel::runPresentPlanApproval(std::string sessionId, std::string plan, bool hasPlan) {
    PlanPromptValue prompt;
    prompt.present = true;
    prompt.sessionId = QString::fromStdString(sessionId);
    prompt.plan = QString::fromStdString(plan);
    setPendingPlan(prompt);

    if (boundSession_ && boundSession_->id() == sessionId) {
        parkPlan(boundSession_, std::move(plan), hasPlan);
        co_return;
    }
    if (auto warm = warmSessions_.find(sessionId); warm != warmSessions_.end()) {
        std::shared_ptr<SessionActor> session = warm->second;
        if (selectedSessionId_.toStdString() == sessionId) {
            parkPlan(session, std::move(plan), hasPlan);
            co_return;
        }
        auto park =
            onStrand(session, [session, plan, hasPlan] { session->setPendingPlanApproval(plan, hasPlan); });
        co_await park;
        selectSession(QString::fromStdString(sessionId));
        co_return;
    }
    selectSession(QString::fromStdString(sessionId));
    auto live =
        offMain([&sessions = services_.sessions, sessionId] { return sessions.liveSession(sessionId); });
    if (std::shared_ptr<SessionActor> session = co_await live) {
        parkPlan(session, std::move(plan), hasPlan);
    }
}

// Parks the plan in `session` and shows its snapshot while it is the bound one.
AppFlow AppModel::parkPlan(std::shared_ptr<SessionActor> session, std::string plan, bool hasPlan) {
    auto park = onStrand(session, [session, plan = std::move(plan), hasPlan] {
        session->setPendingPlanApproval(plan, hasPlan);
        return session->snapshot();
    });
    std::shared_ptr<const SessionSnapshot> snapshot = co_await park;
    if (snapshot && boundSession_ == session) {
        setActiveSessionSnapshot(*snapshot);
    }
}

void AppModel::approvePlan(const QString& sessionId, const QString& approvalId, qulonglong revision) {
    decidePlan(
        sessionId.toStdString(), {approvalId.toStdString(), revision},
        [](SessionActor& session, const PlanApprovalShown& shown) { return session.approvePlan(shown); });
}

void AppModel::requestPlanChanges(const QString& sessionId, const QString& approvalId, qulonglong revision,
                                  const QString& notes) {
    decidePlan(sessionId.toStdString(), {approvalId.toStdString(), revision},
               [notes = notes.toStdString()](SessionActor& session, const PlanApprovalShown& shown) {
                   return session.requestPlanChanges(shown, notes);
               });
}

void AppModel::abandonPlan(const QString& sessionId, const QString& approvalId, qulonglong revision) {
    decidePlan(
        sessionId.toStdString(), {approvalId.toStdString(), revision},
        [](SessionActor& session, const PlanApprovalShown& shown) { return session.abandonPlan(shown); });
}

// The decision goes to the session the panel showed, bound or warm; a decision on a revision the
// session has replaced changes nothing there, and the panel is told to look again.
AppFlow AppModel::decidePlan(std::string sessionId, PlanApprovalShown shown, PlanDecisionWork decide) {
    std::shared_ptr<SessionActor> session;
    if (boundSession_ && boundSession_->id() == sessionId) {
        session = boundSession_;
    } else if (auto warm = warmSessions_.find(sessionId); warm != warmSessions_.end()) {
        session = warm->second;
    } else {
        co_return;
    }
    if (pendingPlan_.present && pendingPlan_.sessionId.toStdString() == sessionId) {
        setPendingPlan({});
    }
    auto decision = onStrand(session, [session, shown = std::move(shown), decide = std::move(decide)] {
        const PlanDecision outcome = decide(*session, shown);
        return std::pair(outcome, session->snapshot());
    });
    const auto [outcome, snapshot] = co_await decision;
    if (snapshot && boundSession_ == session) {
        setActiveSessionSnapshot(*snapshot);
    }
    if (outcome == PlanDecision::stale) {
        setStatusMessage(QStringLiteral("Plan changed — review it again"));
        emit planDecisionStale(QString::fromStdString(sessionId));
    }
}

} // namespace kestrune
