#pragma once

#include "App/Enums.hpp"
#include "App/ScrollbackModel.hpp"
#include "App/ShownSessionLists.hpp"
#include "Engine/Session/SessionSnapshot.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

// A plan waiting for the user's approval, as the shown session offers it.
class PlanApprovalValue {
    Q_GADGET
    QML_VALUE_TYPE(planApproval)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(quint64 revision MEMBER revision)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(bool hasPlan MEMBER hasPlan)

  public:
    bool present = false;
    QString id;
    quint64 revision = 0;
    QString content;
    bool hasPlan = false;

    bool operator==(const PlanApprovalValue&) const = default;
};

// The session the detail column shows: the app model's copy of its latest snapshot, whose cards
// stay the engine's shared cards. Scalars notify through `changed` only when one of them differs;
// the lists change row by row.
class ShownSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app model owns the shown session")
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
    Q_PROPERTY(kestrune::Enums::AgentRuntimeState state READ state NOTIFY changed)
    Q_PROPERTY(QString activityLine READ activityLine NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(qint64 contextTokensEstimate READ contextTokensEstimate NOTIFY changed)
    Q_PROPERTY(qint64 turnEpoch READ turnEpoch NOTIFY changed)
    Q_PROPERTY(kestrune::PlanApprovalValue pendingPlanApproval READ pendingPlanApproval NOTIFY changed)
    Q_PROPERTY(kestrune::ScrollbackModel* scrollback READ scrollback CONSTANT)
    Q_PROPERTY(kestrune::QueuedPromptModel* queuedPrompts READ queuedPrompts CONSTANT)
    Q_PROPERTY(kestrune::TodoModel* todos READ todos CONSTANT)

  public:
    explicit ShownSession(QObject* parent = nullptr);

    const std::optional<SessionSnapshot>& snapshot() const { return snapshot_; }

    bool present() const { return snapshot_.has_value(); }
    QString sessionId() const;
    Enums::AgentRuntimeState state() const;
    QString activityLine() const;
    bool isRunning() const { return snapshot_ && snapshot_->isRunning; }
    QString model() const;
    qint64 contextTokensEstimate() const { return snapshot_ ? snapshot_->contextTokensEstimate : 0; }
    qint64 turnEpoch() const { return snapshot_ ? snapshot_->turnEpoch : 0; }
    PlanApprovalValue pendingPlanApproval() const;
    ScrollbackModel* scrollback() { return &scrollback_; }
    QueuedPromptModel* queuedPrompts() { return &queuedPrompts_; }
    TodoModel* todos() { return &todos_; }

    // A whole new copy: the lists change by id, the scalars notify when one differs.
    void show(std::optional<SessionSnapshot> snapshot);
    // The copy stands for `stamp` of its session, which shows the same as the copy: nothing notifies.
    void keepAsOf(const ChangeStamp& stamp);
    // One streamed card in place (row `row` of the copy), with the session's line and running state
    // as the patch leaves them: one changed row; the copy then stands for the patch's change
    // (`stamp`) when it is of the same session object. False, and nothing changed, when that row of
    // the copy or of its list is not the card's: the caller shows a whole snapshot instead.
    bool patch(std::size_t row, Scrollback::Card card, std::string activityLine, AgentRuntimeState state,
               bool isRunning, const ChangeStamp& stamp = {});

  signals:
    void changed();

  private:
    std::optional<SessionSnapshot> snapshot_;
    ScrollbackModel scrollback_;
    QueuedPromptModel queuedPrompts_;
    TodoModel todos_;
};

} // namespace kestrune
