#pragma once

#include <QString>

#include <functional>

namespace kestrune {

class AppModel;

// Where the plan panel's decisions go: each names the session and the approval (id and revision) the
// panel showed, so a decision never lands on a revision the user did not see. The app model
// implements it; tests record the calls.
class PlanDecisions {
  public:
    virtual ~PlanDecisions() = default;

    virtual void approvePlan(const QString& sessionId, const QString& approvalId, quint64 revision) = 0;
    virtual void requestPlanChanges(const QString& sessionId, const QString& approvalId, quint64 revision,
                                    const QString& notes) = 0;
    virtual void abandonPlan(const QString& sessionId, const QString& approvalId, quint64 revision) = 0;
};

} // namespace kestrune
