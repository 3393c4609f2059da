/*
 * Keeps a panel and its chip in step with one shown session. A change in the session leads to
 * follow(), which compares the new approval and running flag with the copies held here, lets fold_
 * decide between open and folded, refreshes the document and emits changed(). User decisions
 * travel the other way: they settle the local state, emit changed() and only then call the
 * decisions object with the held session, approval id and revision. A stale report comes back
 * through decisionWasStale().
 */
#include "UI/Plan/PlanApprovalModel.hpp"

#include "App/AppModel.hpp"
#include "App/QtText.hpp"
#include "Support/ShownText.hpp"

namespace kestrune {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view words) {
    return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
}

// The app model's plan operations, as the panel calls them.
class AppPlanDecisions : public PlanDecisions {
  public:
    explicit AppPlanDecisions(AppModel& app) : app_(app) {}
    void approvePlan(const QString& sessionId, const QString& approvalId, quint64 revision) override {
        app_.approvePlan(sessionId, approvalId, revision);
    }
    void requestPlanChanges(const QString& sessionId, const QString& approvalId, quint64 revision,
                            const QString& notes) override {
        app_.requestPlanChanges(sessionId, approvalId, revision, notes);
    }
    void abandonPlan(const QString& sessionId, const QString& approvalId, quint64 revision) override {
        app_.abandonPlan(sessionId, approvalId, revision);
    }

  private:
    // Held by reference, not owned: the app model has to outlive the calls made through this
    // object.
    AppModel& app_;
};

} // namespace

PlanApprovalModel::PlanApprovalModel(QObject* parent) : QObject(parent) {}

PlanApprovalModel::PlanApprovalModel(Environment environment, QObject* parent) : QObject(parent) {
    attach(std::move(environment));
}

PlanApprovalModel::~PlanApprovalModel() = default;

void PlanApprovalModel::setApp(AppModel* app) {
    if (app_ != nullptr || app == nullptr) {
        return; // one app for the panel's life
    }
    app_ = app;
    // Made before attach(), which receives only a raw pointer to it; appDecisions_ stays the
    // owner.
    appDecisions_ = std::make_unique<AppPlanDecisions>(*app);
    connect(app, &AppModel::planDecisionStale, this, &PlanApprovalModel::decisionWasStale);
    attach({appDecisions_.get(), app->activeSession(), app->executors().main,
            std::make_shared<SerialExecutor>(), app->clock()});
}

void PlanApprovalModel::attach(Environment environment) {
    environment_ = std::move(environment);
    // The environment is stored first because its executors and clock are used here. document_ is
    // declared after environment_, so it is destroyed before the environment lets go of them.
    document_ =
        std::make_unique<MarkdownDocument>(*environment_.background, *environment_.main, *environment_.clock);
    connect(environment_.shown, &ShownSession::changed, this, &PlanApprovalModel::follow);
    // The signal reports later changes only, so the state the session already has is taken here by
    // hand.
    follow();
    emit appChanged();
}

// Takes the shown session's approval and running state, and moves the panel's state as the session,
// the approval, its revision and the agent's work change.
void PlanApprovalModel::follow() {
    const ShownSession& shown = *environment_.shown;
    const QString sessionId = shown.sessionId();
    const PlanApprovalValue approval = shown.pendingPlanApproval();
    const bool running = shown.isRunning();
    // A signal that changes none of the three watched values ends here, without touching the fold
    // or emitting changed().
    if (sessionId == sessionId_ && approval == approval_ && running == running_) {
        return;
    }
    const bool newSession = sessionId != sessionId_;
    // An approval that goes away is not a new one; the reset below covers it through its own test.
    const bool newApproval = approval.present && approval.id != approval_.id;
    // Turns a state into the plain texts the fold rules compare. Id "a1" at revision 3 with 120
    // characters of content gives the key "a1-3-120"; without an approval both the id and the key
    // stay empty.
    const auto watch = [](const QString& session, const PlanApprovalValue& value, bool isRunning) {
        PlanPanelRules::PlanWatch watched{session.toStdString(), {}, {}, isRunning};
        if (value.present) {
            watched.approvalId = value.id.toStdString();
            watched.revisionKey = watched.approvalId + "-" + std::to_string(value.revision) + "-" +
                                  std::to_string(value.content.size());
        }
        return watched;
    };
    // Has to run before the members below are overwritten, since they still hold the state before
    // the change.
    fold_.follow(watch(sessionId_, approval_, running_), watch(sessionId, approval, running));
    // The feedback belongs to one approval: it stays across that approval's revisions.
    if (newSession || !approval.present || newApproval) {
        showChangeField_ = false;
        changeNotes_.clear();
        notice_.clear();
        sentNotes_.reset();
    }
    sessionId_ = sessionId;
    running_ = running;
    if (approval.content != approval_.content || !approval.present) {
        // The plan is what is approved: what acts in its text is drawn, never applied. Its blank lines
        // stay, Markdown's own layout reads them.
        document_->setSource(
            approval.present ? withVisibleCharacters(approval.content.toStdString()) : std::string(), false);
    }
    approval_ = approval;
    emit changed();
}

// Read from the live snapshot instead of the held copy. Empty before attach(), without an
// approval, or when the snapshot no longer carries one.
QString PlanApprovalModel::revisionKey() const {
    const auto& snapshot = environment_.shown ? environment_.shown->snapshot() : std::nullopt;
    if (!approval_.present || !snapshot || !snapshot->pendingPlanApproval) {
        return {};
    }
    return qtText(snapshot->pendingPlanApproval->revisionKey());
}

QString PlanApprovalModel::symbol() const {
    return text(PlanPanelRules::texts(approval_.hasPlan).symbol);
}

QString PlanApprovalModel::title() const {
    return text(PlanPanelRules::texts(approval_.hasPlan).title);
}

QString PlanApprovalModel::subtitle() const {
    return text(PlanPanelRules::texts(approval_.hasPlan).subtitle);
}

QString PlanApprovalModel::accessibleName() const {
    return text(PlanPanelRules::texts(approval_.hasPlan).accessibleName);
}

QString PlanApprovalModel::chipName() const {
    return text(PlanPanelRules::texts(approval_.hasPlan).chipName);
}

QString PlanApprovalModel::chipAccessibleName() const {
    return text(PlanPanelRules::texts(approval_.hasPlan).chipAccessibleName);
}

QString PlanApprovalModel::chipStatus() const {
    return text(PlanPanelRules::chipStatus(running_, approval_.hasPlan).word);
}

QString PlanApprovalModel::chipTooltip() const {
    return text(PlanPanelRules::chipStatus(running_, approval_.hasPlan).tooltip);
}

// Equal text returns early, so a field that writes back the value it has just received does not
// raise changed() again.
void PlanApprovalModel::setChangeNotes(const QString& notes) {
    if (notes == changeNotes_) {
        return;
    }
    changeNotes_ = notes;
    emit changed();
}

// Reports for a session other than the shown one are ignored, as are those that arrive when no
// approval waits.
void PlanApprovalModel::decisionWasStale(const QString& sessionId) {
    if (sessionId != sessionId_ || !approval_.present) {
        return;
    }
    fold_.reopen();
    // Sent notes return only to an empty field, so anything typed since the send is kept. After an
    // accept or a quit sentNotes_ is empty, and the panel reopens with the notice alone.
    if (sentNotes_ && changeNotes_.isEmpty()) {
        showChangeField_ = true;
        changeNotes_ = *sentNotes_;
        ++notesFocusToken_;
    }
    sentNotes_.reset();
    notice_ = text(PlanPanelRules::staleNotice);
    emit changed();
}

void PlanApprovalModel::collapse() {
    fold_.collapse();
    emit changed();
}

// Without a waiting approval the fold stays as it was.
void PlanApprovalModel::foldForSend() {
    fold_.promptSent(approval_.present);
    emit changed();
}

void PlanApprovalModel::open() {
    fold_.reopen();
    emit changed();
}

// Leaves the fold alone. Dropping sentNotes_ keeps an earlier send's feedback from returning if
// this decision turns out stale.
void PlanApprovalModel::quitPlan() {
    if (!approval_.present) {
        return;
    }
    sentNotes_.reset();
    notice_.clear();
    emit changed();
    environment_.decisions->abandonPlan(sessionId_, approval_.id, approval_.revision);
}

void PlanApprovalModel::requestChanges() {
    if (!approval_.present) {
        return;
    }
    // The first call opens the field and raises the token; a second call, with the field open,
    // sends.
    if (showChangeField_) {
        send(changeNotes_);
        return;
    }
    showChangeField_ = true;
    ++notesFocusToken_;
    emit changed();
}

// Notes of spaces alone count as blank and are not sent here, while requestChanges() sends them
// without that test.
void PlanApprovalModel::sendFeedback() {
    if (approval_.present && canSendFeedback()) {
        send(changeNotes_);
    }
}

// Drops only what is being typed. sentNotes_ stays, so a stale report for an earlier send can
// still bring that feedback back.
void PlanApprovalModel::cancelFeedback() {
    showChangeField_ = false;
    changeNotes_.clear();
    emit changed();
}

// The notes go as typed (the session trims them); the panel folds before the session answers.
void PlanApprovalModel::send(QString notes) {
    showChangeField_ = false;
    changeNotes_.clear();
    // A plain collapse, so the end of the agent's work does not by itself reopen the panel; a new
    // revision does, at once when the agent is idle or else when its work ends.
    fold_.collapse();
    sentNotes_ = notes;
    notice_.clear();
    emit changed();
    environment_.decisions->requestPlanChanges(sessionId_, approval_.id, approval_.revision, notes);
}

// Text still in the feedback field is neither sent nor cleared by accepting.
void PlanApprovalModel::accept() {
    if (!approval_.present) {
        return;
    }
    fold_.collapse();
    sentNotes_.reset();
    notice_.clear();
    // The state is settled and announced before the decision goes out, so the panel folds without
    // waiting for an answer.
    emit changed();
    environment_.decisions->approvePlan(sessionId_, approval_.id, approval_.revision);
}

void PlanApprovalModel::commandReturn(bool inFeedbackField) {
    if (inFeedbackField) {
        sendFeedback();
    } else {
        accept();
    }
}

} // namespace kestrune
